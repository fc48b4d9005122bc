/*
 * Reads the adapter words of a port entry into options and merges them with the command line's.
 * parsePortEntry peels known words off the end of the text and hands them in written order to
 * takeWord, which calls the value parsers. A refused value becomes a problem and leaves the
 * options alone, so the entry still yields its device and its good words.
 */
#include "adapteroptions.h"

#include <QRegularExpression>

namespace corvane {

namespace {

std::optional<int> delay(const QString &text)
{
    // Three digits at most keep toInt from overflowing; "100" passes, "101" fails the limit and
    // "-1" the pattern.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch() || t.toInt() > kMaxRs485Delay)
        return std::nullopt;
    return t.toInt();
}

// A word that names an adapter option, whether its value is good or not.
bool isOptionWord(const QString &word)
{
    // "parity=X" matches and is reported later as a problem, but "parity" without "=" does not
    // match and stays part of the device.
    static const QRegularExpression option(
        QStringLiteral("^(echo|rs485(=.*)?|parity=.*|stop=.*|timeout=.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return option.match(word).hasMatch();
}

// Takes one word into options; a reason when its value is not one the word takes, and
// then options keep what an earlier word gave.
QString takeWord(const QString &word, AdapterOptions &options)
{
    const QString name = word.section(QLatin1Char('='), 0, 0).toLower();
    const QString value = word.section(QLatin1Char('='), 1);
    const bool hasValue = word.contains(QLatin1Char('='));
    if (name == QLatin1String("echo")) {
        options.echo = true;
    } else if (name == QLatin1String("rs485")) {
        // The bare word means delays 0,0; "rs485=" has an empty value, which the parser refuses.
        const std::optional<Rs485Delays> d = hasValue ? parseRs485Delays(value) : Rs485Delays{};
        if (!d)
            return QStringLiteral("%1: the delays are BEFORE,AFTER in milliseconds, 0 to %2")
                .arg(word)
                .arg(kMaxRs485Delay);
        options.rs485 = d;
    } else if (name == QLatin1String("timeout")) {
        const std::optional<std::chrono::milliseconds> t = parseTimeout(value);
        if (!t)
            return QStringLiteral("%1: the time-out is whole milliseconds from %2 to %3")
                .arg(word)
                .arg(kShortestTimeout.count())
                .arg(kLongestTimeout.count());
        options.timeout = t;
    } else if (name == QLatin1String("parity")) {
        const std::optional<Parity> parity = parityFromLetter(value);
        if (!parity)
            return QStringLiteral("%1: the parity is N, E or O").arg(word);
        options.parity = parity;
    } else {
        // Only stop= is left, as isOptionWord lets no other word through.
        const std::optional<StopBits> stopBits = parseStopBits(value);
        if (!stopBits)
            return QStringLiteral("%1: the stop bits are 1 or 2").arg(word);
        options.stopBits = stopBits;
    }
    return {};
}

} // namespace

std::optional<Rs485Delays> parseRs485Delays(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<int> before = delay(parts[0]), after = delay(parts[1]);
    if (!before || !after)
        return std::nullopt;
    return Rs485Delays{*before, *after};
}

// Parity and stop bits of given are not looked at; the port's own stay.
AdapterOptions withCommandLine(AdapterOptions port, const AdapterOptions &given)
{
    port.echo = port.echo || given.echo;
    if (given.rs485)
        port.rs485 = given.rs485;
    if (!port.timeout)
        port.timeout = given.timeout;
    return port;
}

std::optional<std::chrono::milliseconds> parseTimeout(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const std::chrono::milliseconds ms(t.toInt());
    if (ms < kShortestTimeout || ms > kLongestTimeout)
        return std::nullopt;
    return ms;
}

std::optional<Parity> parityFromLetter(const QString &letter)
{
    return parseParity(letter.toUpper());
}

QChar parityLetter(Parity parity)
{
    return QLatin1Char(char(parity));
}

PortEntry parsePortEntry(const QString &text)
{
    // Words are taken from the end, so that a device path with a blank in it stays whole.
    PortEntry e;
    QString rest = text.trimmed();
    QStringList words;
    while (true) {
        // The first word from the end that is no option stops the loop: "/dev/my port echo" gives
        // the device "/dev/my port". A lone "echo" has no blank before it and is taken as the
        // device.
        const qsizetype blank = rest.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank < 0 || !isOptionWord(rest.mid(blank + 1)))
            break;
        // Prepending restores the written order, so of "timeout=50 timeout=80" the later 80
        // stands.
        words.prepend(rest.mid(blank + 1));
        rest = rest.left(blank).trimmed();
    }
    e.device = rest;
    for (const QString &word : std::as_const(words)) {
        if (const QString why = takeWord(word, e.options); !why.isEmpty())
            e.problems << why;
    }
    return e;
}

} // namespace corvane
