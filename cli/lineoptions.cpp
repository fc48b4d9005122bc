/*
 * Declares the adapter's options for a command and reads them back into its Invocation, with
 * LineForm deciding whether parity and stop bits take lists and whether --reconnect exists.
 * takeRs485Delays has to run on the arguments before the parser does, and the delays it sets aside
 * are handed to readLineOptions afterwards. Reading stops at the first wrong value and returns the
 * reason; an empty string means success.
 */
#include "lineoptions.h"
#include "cli/clitexts.h"

#include "cli/optionvalues.h"

#include <QRegularExpression>

namespace corvane::cli {

namespace {

// The values of a list option, each through read; why not, for the first that is wrong.
template <typename T, typename Read>
QString readList(const char *name, const QString &value, bool list, QList<T> &into, Read read)
{
    // An option that is given replaces the values already in the list rather than adding to them.
    into.clear();
    const QStringList parts = list ? value.split(QLatin1Char(',')) : QStringList{value};
    for (const QString &part : parts) {
        const std::optional<T> v = read(part.trimmed());
        if (!v)
            return notA(
                name, part.trimmed(),
                (qstrcmp(name, "--parity") == 0 ? say().parityLetters : say().stopBitsDigits)
                    .str());
        // A value given twice is kept once, at its first place, so "N,E,N" is tried as N, then E.
        if (!into.contains(*v))
            into << *v;
    }
    return {};
}

} // namespace

QList<QCommandLineOption> lineOptions(const LineForm &form)
{
    const bool scan = form.lists;
    QList<QCommandLineOption> list{
        option("parity", (scan ? say().optionScanParity : say().optionParity).str(),
               scan ? "P,..." : "P"),
        option("stop", (scan ? say().optionScanStop : say().optionStop).str(),
               scan ? "S,..." : "S"),
        option("echo", say().optionEcho.str()),
        option("rs485", say().optionRs485.str().arg(kMaxRs485Delay))};
    if (form.reconnect)
        list << option("reconnect", say().optionReconnect.str());
    return list;
}

QStringList takeRs485Delays(const QStringList &arguments, QStringList *delays)
{
    static const QRegularExpression withDelays(QStringLiteral("^--rs485=(.*)$"));
    QStringList taken = arguments;
    for (QString &a : taken) {
        if (const QRegularExpressionMatch m = withDelays.match(a); m.hasMatch()) {
            *delays << m.captured(1);
            // The bare form stays in the arguments, so the parser still reports --rs485 as set.
            a = QStringLiteral("--rs485");
        }
    }
    return taken;
}

QString readLineOptions(Invocation &in, const QCommandLineParser &p, const QStringList &delays,
                        const LineForm &form)
{
    const bool lists = form.lists;
    if (p.isSet(QStringLiteral("parity"))) {
        if (QString why = readList("--parity", p.value(QStringLiteral("parity")), lists,
                                   in.parities, parityFromLetter);
            !why.isEmpty())
            return why;
    }
    if (p.isSet(QStringLiteral("stop"))) {
        if (QString why = readList("--stop", p.value(QStringLiteral("stop")), lists, in.stopBits,
                                   parseStopBits);
            !why.isEmpty())
            return why;
    }
    in.adapter.echo = p.isSet(QStringLiteral("echo"));
    // A bare --rs485 means the default delays. Values set aside by takeRs485Delays then override
    // them, and the last one given wins.
    if (p.isSet(QStringLiteral("rs485")))
        in.adapter.rs485 = Rs485Delays{};
    for (const QString &d : delays) {
        in.adapter.rs485 = parseRs485Delays(d);
        if (!in.adapter.rs485)
            return say().badRs485Delays.str().arg(d).arg(kMaxRs485Delay);
    }
    // form.reconnect is tested first because Qt's parser warns when asked about an option that was
    // not declared.
    in.reconnect = form.reconnect && p.isSet(QStringLiteral("reconnect"));
    return {};
}

} // namespace corvane::cli
