/*
 * Turns the late replies of a scan into advice: which addresses answered late at which line
 * format, and the command line to run again with a longer time-out. LateReplies keeps one poll for
 * each format and address as record is called, and advice gathers them in the order the formats
 * were tried. The greatest delay among them goes through timeoutFor, and commandWith puts the
 * result into the user's own arguments.
 */
#include "latereplies.h"
#include "cli/clitexts.h"

#include "cli/options.h"
#include "link/shellword.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane::cli {

namespace {
constexpr qint64 kStepMs = 10;

int addressOf(const Poll &poll)
{
    // quint8 keeps an address above 127 from turning negative where char is signed.
    return poll.request.isEmpty() ? 0 : quint8(poll.request[0]);
}

// "address 3", "addresses 1, 3 and 5"
QString addressList(const QList<int> &addresses)
{
    QStringList words;
    for (int a : addresses)
        words << QString::number(a);
    if (words.size() == 1)
        return say().address.str().arg(words.first());
    // The list must not be empty, since takeLast needs an element; advice calls this only for a
    // format that has polls.
    const QString last = words.takeLast();
    return say().addresses.str().arg(words.join(say().listSeparator.str()), last);
}
} // namespace

std::chrono::milliseconds timeoutFor(qint64 latest)
{
    // A reply begun after 12 ms gives 12 * 5 / 4 + 1 = 16, rounded up to 20 ms. The added 1 keeps
    // the result above latest even where the quarter rounds away to nothing, and makes 10 ms the
    // least result.
    const qint64 wanted = std::max<qint64>(latest, 0) * 5 / 4 + 1;
    const qint64 rounded = (wanted + kStepMs - 1) / kStepMs * kStepMs;
    return std::chrono::milliseconds(std::min<qint64>(rounded, kLongestTimeout.count()));
}

QString commandWith(const QStringList &arguments, std::chrono::milliseconds timeout)
{
    static const QRegularExpression given(QStringLiteral("^--timeout(=.*)?$"));
    const QString value = QString::number(timeout.count());
    QStringList words{QStringLiteral("corvane")};
    bool set = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QRegularExpressionMatch m = given.match(arguments[i]);
        if (!m.hasMatch()) {
            words << shellWord(arguments[i]);
            continue;
        }
        // The new value takes the place of the first --timeout; repeated ones are dropped.
        if (!set)
            words << QStringLiteral("--timeout") << value;
        set = true;
        // A bare --timeout has its value in the next argument, which is skipped too; in
        // --timeout=50 the group holds "=50" and nothing more is skipped.
        if (!m.capturedLength(1))
            ++i; // its value
    }
    if (!set)
        words << QStringLiteral("--timeout") << value;
    return words.join(QLatin1Char(' '));
}

void LateReplies::record(const QString &format, const Poll &poll)
{
    // A later record for the same format and address replaces the earlier one, so each address is
    // counted once per format.
    m_polls[{format, addressOf(poll)}] = poll;
}

QList<Poll> LateReplies::at(const QString &format) const
{
    QList<Poll> polls;
    for (const auto &[key, poll] : m_polls) {
        if (key.first == format)
            polls << poll;
    }
    return polls;
}

QString LateReplies::advice(const QStringList &formats, std::chrono::milliseconds timeout,
                            const QStringList &arguments) const
{
    QStringList where;
    qint64 latest = 0;
    for (const QString &format : formats) {
        QList<int> addresses;
        for (const Poll &p : at(format)) {
            addresses << addressOf(p);
            latest = std::max(latest, p.lateAfter.value_or(0));
        }
        if (!addresses.isEmpty())
            where << say().addressAt.str().arg(addressList(addresses), format);
    }
    const QString ms = QString::number(timeout.count());
    const QString places = where.join(QStringLiteral("; "));
    const QString scan = commandWith(arguments, timeoutFor(latest));
    if (m_polls.size() == 1)
        return say().lateOne.str().arg(ms, places, QString::number(latest), scan);
    return say().lateMany.str().arg(QString::number(m_polls.size()), ms, places,
                                    QString::number(latest), scan);
}

} // namespace corvane::cli
