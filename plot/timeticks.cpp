/*
 * Chooses the spacing of a time axis's ticks, puts them on round instants of a zone's clock and
 * writes their labels. timeTicks hands the span's length to tickStep and the resulting step to
 * ticksAt, which collects instants either within days or by midnights and then labels each.
 * Nothing is kept between calls, and instants are milliseconds since the epoch throughout.
 */
#include "timeticks.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>

namespace corvane::plot {

namespace {

constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
constexpr qint64 kSteps[] = {
    10,          20,           50,           100,          200,          500,       kSecond,
    2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,   2 * kMinute,
    5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour, 3 * kHour,
    6 * kHour,   12 * kHour,   kDay,         2 * kDay,     5 * kDay,     10 * kDay, 20 * kDay,
    50 * kDay,   100 * kDay,   200 * kDay,   500 * kDay,   1000 * kDay};

const QString kDate = QStringLiteral("yyyy-MM-dd");

qint64 ticksOver(qint64 span, qint64 step)
{
    // Both ends count: 60 s at a step of 15 s gives 4 + 1 = 5.
    return span / step + 1;
}

QString timeLabel(const QDateTime &t, qint64 step)
{
    if (step >= kDay)
        return {};
    if (step >= kMinute)
        return t.toString(QStringLiteral("HH:mm"));
    QString text = t.toString(QStringLiteral("HH:mm:ss"));
    if (step < kSecond) {
        // The step decides how many digits matter: at 20 ms, 340 ms is padded to "340" and cut to
        // "34"; at 200 ms one digit is enough.
        const int digits = step >= 100 ? 1 : step >= 10 ? 2 : 3;
        text += QLatin1Char('.') +
                QStringLiteral("%1").arg(t.time().msec(), 3, 10, QLatin1Char('0')).left(digits);
    }
    return text;
}

// The instants at whole steps of the day's clock, from the first at or after span.from.
std::vector<qint64> withinDays(TimeSpan span, qint64 step, const QTimeZone &zone)
{
    std::vector<qint64> at;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(span.from, zone);
    QDate day = start.date();
    // Rounds up to a whole step: 10:15:02 at 15 min gives k = 42, which is 10:30.
    qint64 k = (start.time().msecsSinceStartOfDay() + step - 1) / step;
    for (;;) {
        // Steps are counted afresh from each midnight. Rounding up may reach 24 h at once, as from
        // 23:50 at 15 min (k = 96), and QTime has no such time.
        if (k * step >= kDay) {
            day = day.addDays(1);
            k = 0;
        }
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(k * step));
        const qint64 ms = QDateTime(day, time, zone).toMSecsSinceEpoch();
        if (ms > span.to)
            return at;
        // A clock set back or forward may give one instant twice, or one before the span.
        if (ms >= span.from && (at.empty() || ms > at.back()))
            at.push_back(ms);
        ++k;
    }
}

// The midnights of the days whose number is a multiple of the step's days.
std::vector<qint64> midnights(TimeSpan span, qint64 step, const QTimeZone &zone)
{
    std::vector<qint64> at;
    const qint64 days = step / kDay;
    QDate day = QDateTime::fromMSecsSinceEpoch(span.from, zone).date();
    // Moves on to the next day number that divides evenly; the outer % keeps a day that already
    // does. With 5 days, a remainder of 3 adds 2 and a remainder of 0 adds 0. The ticks thus stay
    // on the same days while the view pans.
    for (day = day.addDays((days - day.toJulianDay() % days) % days);; day = day.addDays(days)) {
        const qint64 ms = day.startOfDay(zone).toMSecsSinceEpoch();
        if (ms > span.to)
            return at;
        // The first midnight may lie before the span when the span starts later that day.
        if (ms >= span.from)
            at.push_back(ms);
    }
}

} // namespace

qint64 tickStep(qint64 span, int most)
{
    // At least 2, since most - 1 is a divisor below.
    most = std::max(most, 2);
    span = std::max<qint64>(span, 0);
    // The steps ascend, so the first that fits is the finest.
    for (qint64 step : kSteps) {
        if (ticksOver(span, step) <= most)
            return step;
    }
    const qint64 largest = *std::prev(std::end(kSteps));
    // Beyond the table, whole multiples of the largest step: 5000 days with most = 3 gives 5000 /
    // 2 / 1000 + 1 = 3, so 3000 days.
    return (span / (most - 1) / largest + 1) * largest;
}

std::vector<Tick> ticksAt(TimeSpan span, qint64 step, const QTimeZone &zone)
{
    const std::vector<qint64> at =
        step >= kDay ? midnights(span, step, zone) : withinDays(span, step, zone);
    std::vector<Tick> ticks;
    // Null at first, so the first tick differs from it and gets its date.
    QDate before;
    for (qint64 ms : at) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, zone);
        const bool newDay = t.date() != before || step >= kDay;
        ticks.push_back({ms, timeLabel(t, step), newDay ? t.toString(kDate) : QString()});
        before = t.date();
    }
    return ticks;
}

std::vector<Tick> timeTicks(TimeSpan span, int most, const QTimeZone &zone)
{
    return ticksAt(span, tickStep(span.length(), most), zone);
}

QString spanText(TimeSpan span, const QTimeZone &zone, const QString &between)
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(span.from, zone);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(span.to, zone);
    const QString full = kDate + QStringLiteral(" HH:mm:ss");
    return between.arg(from.toString(full),
                       to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : full));
}

} // namespace corvane::plot
