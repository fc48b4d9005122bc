#include "readingage.h"

namespace corvane {

namespace {

// Puts the age of a reply into words, rounded down to whole seconds, minutes or hours, and adds a
// line on the bad reads since then if there were some.
QString ageText(qint64 seconds, const Texts &w)
{
    // 119 s stays in seconds, 120 s is 2 minutes, 7199 s is 119 minutes and 7200 s is 2 hours.
    if (seconds < 120)
        return w.ageSeconds.str().arg(seconds);
    if (seconds < 120 * 60)
        return w.ageMinutes.str().arg(seconds / 60);
    return w.ageHours.str().arg(seconds / 3600);
}

} // namespace

QString readingAge(const QDateTime &replyAt, const QDateTime &now, int badSince, const Texts &w)
{
    // A clock set back since the reply would give a negative age.
    const qint64 age = std::max<qint64>(0, replyAt.secsTo(now));
    QString text = w.readingFrom.str().arg(
        replyAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")), ageText(age, w));
    if (badSince == 1)
        text += QLatin1Char('\n') + w.readingBadOne.str();
    else if (badSince > 1)
        text += QLatin1Char('\n') + w.readingBadMany.str().arg(badSince);
    return text;
}

} // namespace corvane
