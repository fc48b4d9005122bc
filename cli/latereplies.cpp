#include "latereplies.h"

#include "cli/options.h"
#include "link/shellword.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane::cli {

namespace {
constexpr qint64 kStepMs = 10;

int addressOf(const Poll &poll)
{
    return poll.request.isEmpty() ? 0 : quint8(poll.request[0]);
}

// "address 3", "addresses 1, 3 and 5"
QString addressList(const QList<int> &addresses)
{
    QStringList words;
    for (int a : addresses)
        words << QString::number(a);
    if (words.size() == 1)
        return QStringLiteral("address ") + words.first();
    const QString last = words.takeLast();
    return QStringLiteral("addresses ") + words.join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + last;
}
} // namespace

std::chrono::milliseconds timeoutFor(qint64 latest)
{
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
        if (!set)
            words << QStringLiteral("--timeout") << value;
        set = true;
        if (!m.capturedLength(1))
            ++i; // its value
    }
    if (!set)
        words << QStringLiteral("--timeout") << value;
    return words.join(QLatin1Char(' '));
}

void LateReplies::record(const QString &format, const Poll &poll)
{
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
            where << addressList(addresses) + QStringLiteral(" at ") + format;
    }
    const bool one = m_polls.size() == 1;
    return QStringLiteral("%1 after the %2 ms time-out (%3), the latest %4 ms after its request: "
                          "%5 be there; scan with a longer time-out to wait for %6: %7")
        .arg(one ? QStringLiteral("1 reply came")
                 : QStringLiteral("%1 replies came").arg(m_polls.size()),
             QString::number(timeout.count()), where.join(QStringLiteral("; ")),
             QString::number(latest),
             one ? QStringLiteral("a module may") : QStringLiteral("modules may"),
             one ? QStringLiteral("it") : QStringLiteral("them"),
             commandWith(arguments, timeoutFor(latest)));
}

} // namespace corvane::cli
