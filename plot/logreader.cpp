/*
 * Turns the bytes of a CSV traffic log, fed in pieces of any size, into polls sorted by time and a
 * list of problems. feed() cuts the bytes at line breaks and carries an unfinished line over to
 * the next call. readLine() checks the fields one after another and adds one poll, reports the
 * first fault, or passes over a line that holds no poll. finish() has to follow the last piece, or
 * a last line without a break is never read. Polls that come out of time order wait aside until
 * placeEarlier() merges them.
 */
#include "logreader.h"

#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "plot/logfile.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

namespace corvane::plot {

namespace {

constexpr int kFields = 10;
// Readings come from the module's 16-bit registers; far beyond them a number is no
// reading, and one beyond a float's range would blank the charts.
constexpr double kLargestReading = 1e6;

using Fields = std::array<QByteArrayView, kFields>;

// The fields of one CSV line; a quoted field gives what is inside its quotes. The count
// goes on past kFields so that a line of too many is told apart.
int split(QByteArrayView line, Fields &fields)
{
    int n = 0;
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (true) {
        qsizetype start = i, end;
        // A comma inside quotes does not end a field. Without a closing quote the field runs to
        // the end of the line; after one, the text up to the next comma is dropped.
        if (i < size && line[i] == '"') {
            const char *close = static_cast<const char *>(
                std::memchr(line.data() + i + 1, '"', size_t(size - i - 1)));
            end = close ? close - line.data() : size;
            start = i + 1;
            i = close ? end + 1 : size;
            while (i < size && line[i] != ',')
                ++i;
        } else {
            const char *comma =
                static_cast<const char *>(std::memchr(line.data() + i, ',', size_t(size - i)));
            end = comma ? comma - line.data() : size;
            i = end;
        }
        if (n < kFields)
            fields[size_t(n)] = line.sliced(start, end - start);
        ++n;
        // Tested before the comma is stepped over, so a line that ends in a comma gets its last,
        // empty field: "a," counts 2.
        if (i >= size)
            return n;
        ++i; // the comma
    }
}

// Reads exactly count digits and sets value only if all of them are digits; the caller makes sure
// that s reaches that far.
bool digits(QByteArrayView s, qsizetype at, int count, int *value)
{
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const char c = s[at + k];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d)
{
    // The year starts in March here, which puts the leap day at its end. 1970-01-01 becomes year
    // 1969, so era 4, year 369 of the era and day 306 of the year: 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The offset east of UTC: Z, +HH:MM or +HHMM; nothing means local time.
struct Offset {
    bool valid = false;
    bool local = false;
    int minutes = 0;
};

Offset offset(QByteArrayView s)
{
    if (s.isEmpty())
        return {true, true, 0};
    if (s == "Z")
        return {true, false, 0};
    if (s[0] != '+' && s[0] != '-')
        return {};
    int h = 0, m = 0;
    const bool colon = s.size() == 6 && s[3] == ':';
    if (!(colon || s.size() == 5) || !digits(s, 1, 2, &h) || !digits(s, colon ? 4 : 3, 2, &m) ||
        h > 23 || m > 59)
        return {};
    return {true, false, (s[0] == '-' ? -1 : 1) * (h * 60 + m)};
}

// ISO 8601 as Qt::ISODateWithMs writes it, with or without the milliseconds.
std::optional<qint64> parseTime(QByteArrayView s)
{
    int y, mo, d, h, mi, sec, ms = 0;
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
        s[13] != ':' || s[16] != ':' || !digits(s, 0, 4, &y) || !digits(s, 5, 2, &mo) ||
        !digits(s, 8, 2, &d) || !digits(s, 11, 2, &h) || !digits(s, 14, 2, &mi) ||
        !digits(s, 17, 2, &sec))
        return std::nullopt;
    qsizetype i = 19;
    if (i < s.size() && s[i] == '.') {
        const qsizetype from = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == from)
            return std::nullopt;
        // Cut or filled up to three digits: .5 gives 500 and .1239 gives 123.
        const QByteArray three =
            (s.sliced(from, std::min<qsizetype>(i - from, 3)).toByteArray() + "00").left(3);
        digits(three, 0, 3, &ms);
    }
    const Offset off = offset(s.sliced(i));
    // QDate has no year 0, so its months have 0 days and the date is refused.
    if (!off.valid || mo < 1 || mo > 12 || d < 1 || d > QDate(y, mo, 1).daysInMonth() || h > 23 ||
        mi > 59 || sec > 59)
        return std::nullopt;
    if (off.local)
        return QDateTime(QDate(y, mo, d), QTime(h, mi, sec, ms)).toMSecsSinceEpoch();
    const qint64 seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec;
    // An offset east is taken away: 12:00+02:00 is 10:00 UTC.
    return (seconds - qint64(off.minutes) * 60) * 1000 + ms;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Empty, or bytes as "01 03 00": two hexadecimal digits each, one space between.
bool hexBytes(QByteArrayView s)
{
    if (s.isEmpty())
        return true;
    // n bytes take 3n - 1 characters, so "01 03 00" has 8, and each third one is the space.
    if ((s.size() + 1) % 3 != 0)
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i % 3 == 2 ? s[i] != ' ' : !isHex(s[i]))
            return false;
    }
    return true;
}

template <typename T> std::optional<T> number(QByteArrayView s)
{
    T v{};
    const char *end = s.data() + s.size();
    if (!s.isEmpty() && s[0] == '+')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return v;
}

// A reading: empty, or a plain number.
bool reading(QByteArrayView s, float *value)
{
    if (s.isEmpty())
        return true;
    const std::optional<double> v = number<double>(s);
    // from_chars also takes nan and inf, and a NaN would pass the comparison with the limit, so
    // being finite is tested too.
    if (!v || !std::isfinite(*v) || std::abs(*v) > kLargestReading)
        return false;
    *value = float(*v);
    return true;
}

// A field as the problem quotes it; a control character as \xNN, since a NUL would cut
// the text short where it is printed.
QString quoted(QByteArrayView s)
{
    constexpr qsizetype kLongest = 40;
    QString text = QString::fromUtf8(s.first(std::min(s.size(), kLongest)));
    // From the back, since each replacement makes the text longer and would shift the places still
    // to come.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c == 0x7f)
            text.replace(i, 1, QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0')));
    }
    return QLatin1Char('\'') + text + (s.size() > kLongest ? QStringLiteral("…'") : "'");
}

QByteArrayView headerLine()
{
    static const QByteArray h = QByteArray(TrafficLog::kHeader).trimmed();
    return h;
}

} // namespace

void LogReader::feed(QByteArrayView bytes)
{
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    // A CR that ended the last piece has already ended its line; an LF at the start of this one
    // belongs to it and must not count as an empty line.
    if (m_afterCr && at < end) {
        m_afterCr = false;
        if (*at == '\n')
            ++at;
    }
    const char *lf = nullptr;
    bool lfKnown = false;
    while (at < end) {
        // The LF found is used until it is passed. Searching anew for every line would scan a
        // piece with CR breaks to its end each time.
        if (!lfKnown || (lf && lf < at)) {
            lf = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            lfKnown = true;
        }
        const char *cr =
            static_cast<const char *>(std::memchr(at, '\r', size_t((lf ? lf : end) - at)));
        const char *brk = cr ? cr : lf;
        if (!brk) {
            keep(QByteArrayView(at, end));
            break;
        }
        lineEnded(QByteArrayView(at, brk));
        at = brk + 1;
        if (brk == cr) {
            if (at == end)
                m_afterCr = true;
            else if (*at == '\n')
                ++at;
        }
    }
}

// The start of a line whose break is still to come, kept up to the longest line.
void LogReader::keep(QByteArrayView piece)
{
    // Past the limit only the length is counted, so memory stays bounded however long the line
    // gets.
    if (m_overlong >= 0) {
        m_overlong += piece.size();
        return;
    }
    if (m_partial.size() + piece.size() > kLongestLine) {
        m_overlong = m_partial.size() + piece.size();
        m_partial = QByteArray();
        return;
    }
    m_partial.append(piece);
}

void LogReader::lineEnded(QByteArrayView piece)
{
    if (m_overlong >= 0) {
        tooLong(m_overlong + piece.size());
    } else if (m_partial.size() + piece.size() > kLongestLine) {
        tooLong(m_partial.size() + piece.size());
    } else if (m_partial.isEmpty()) {
        readLine(piece);
    } else {
        m_partial.append(piece);
        readLine(m_partial);
    }
    // Only now, since readLine() may have been given a view of these bytes.
    m_partial.clear();
    m_overlong = -1;
}

void LogReader::tooLong(qint64 bytes)
{
    // readLine() is not reached for this line, so it is counted here to keep later line numbers
    // right.
    ++m_line;
    problem(QStringLiteral("%1 bytes, longer than a line of the log can be (%2 KiB)")
                .arg(bytes)
                .arg(kLongestLine / 1024));
}

void LogReader::finish()
{
    m_afterCr = false;
    if (!m_partial.isEmpty() || m_overlong >= 0)
        lineEnded({});
}

void LogReader::problem(QString what)
{
    ++m_unreadable;
    ++m_changes;
    if (m_problems.size() < size_t(kKeptProblems))
        m_problems.push_back({m_line, std::move(what)});
}

void LogReader::readLine(QByteArrayView line)
{
    // Counted before any return, so blank, header and skipped lines have numbers too.
    ++m_line;
    if (line.trimmed().isEmpty() || line == headerLine())
        return;
    Fields f;
    const int n = split(line, f);
    if (n != kFields)
        return problem(QStringLiteral("%1 fields, not %2").arg(n).arg(kFields));
    // The line of --reconnect that the device went or came back is no poll; the gap shows.
    if (f[5] == "device-gone" || f[5] == "device-back")
        return;
    LoggedPoll p;
    p.line = m_line;
    const std::optional<qint64> t = parseTime(f[0]);
    if (!t)
        return problem(QStringLiteral("the time %1 is not a date and time").arg(quoted(f[0])));
    p.ms = *t;
    const std::optional<int> address = number<int>(f[1]);
    if (!address || *address < 0 || *address > 255)
        return problem(
            QStringLiteral("the address %1 is not a number from 0 to 255").arg(quoted(f[1])));
    if (f[2].size() != 4 || !f[2].startsWith("0x") || !isHex(f[2][2]) || !isHex(f[2][3]))
        return problem(
            QStringLiteral("the function %1 is not 0x and two hex digits").arg(quoted(f[2])));
    if (f[3].isEmpty() || !hexBytes(f[3]))
        return problem(QStringLiteral("the request %1 is not hex bytes").arg(quoted(f[3])));
    if (!hexBytes(f[4]))
        return problem(QStringLiteral("the received bytes %1 are not hex bytes").arg(quoted(f[4])));
    const std::optional<modbus::Cause> cause = causeFromKeyword(QString::fromLatin1(f[5]));
    // An exception's word is ten characters and two hex digits; the length is tested first, and
    // the conversion below relies on it.
    if (!cause || (*cause == modbus::Cause::Exception &&
                   (f[5].size() != 12 || !isHex(f[5][10]) || !isHex(f[5][11]))))
        return problem(
            QStringLiteral("the outcome %1 is not one of the log's words").arg(quoted(f[5])));
    p.cause = *cause;
    if (*cause == modbus::Cause::Exception)
        p.exception = quint8(f[5].sliced(10).toByteArray().toUInt(nullptr, 16));
    // Checked for its form only; the number is not stored in the poll.
    if (!f[6].isEmpty() && !number<qint32>(f[6]))
        return problem(QStringLiteral("reply_ms %1 is not a whole number").arg(quoted(f[6])));
    const char *names[] = {"voltage", "current", "temperature"};
    float *values[] = {&p.voltage, &p.current, &p.temperature};
    for (int k = 0; k < 3; ++k) {
        if (!reading(f[size_t(7 + k)], values[k]))
            return problem(QStringLiteral("the %1 %2 is not a number from -%3 to %3")
                               .arg(QLatin1String(names[k]), quoted(f[size_t(7 + k)]))
                               .arg(qint64(kLargestReading)));
    }
    // Reached only when every field has passed, so a faulty line leaves no half-filled poll.
    add(p);
}

void LogReader::add(const LoggedPoll &p)
{
    ++m_changes;
    // Keeps m_polls sorted. An equal time goes to the end, behind the earlier line.
    if (m_polls.empty() || m_polls.back().ms <= p.ms)
        m_polls.push_back(p);
    else
        m_earlier.push_back(p);
}

// Polls that came earlier than the last are merged in when the polls are asked for, not
// one by one: a log in reverse time order is then read in n log n. Among polls of the same
// time the order of the lines holds.
void LogReader::placeEarlier() const
{
    if (m_earlier.empty())
        return;
    const auto byTime = [](const LoggedPoll &a, const LoggedPoll &b) { return a.ms < b.ms; };
    std::stable_sort(m_earlier.begin(), m_earlier.end(), byTime);
    const auto middle = m_polls.insert(m_polls.end(), m_earlier.begin(), m_earlier.end());
    // Lines with times 10, 30, 20, 30, 25 leave 10, 30, 30 in m_polls and 20, 25 aside, and the
    // merge gives 10, 20, 25, 30, 30. On equal times it puts the polls already in m_polls first,
    // and those came from earlier lines.
    std::inplace_merge(m_polls.begin(), middle, m_polls.end(), byTime);
    m_earlier.clear();
}

LogFile readLogFile(const QString &path)
{
    LogFile log;
    LogSource source;
    // finish() runs only after a read to the end, so a line cut off by a failed read is not
    // reported as a problem; the polls read before it stay.
    if (source.open(path, &log.error) && source.readOn(log.reader, &log.error))
        log.reader.finish();
    return log;
}

QString problemsText(const QString &path, const LogReader &reader, int shown)
{
    const qint64 n = reader.unreadable();
    QString text = n == 1 ? QStringLiteral("%1: 1 line cannot be read").arg(path)
                          : QStringLiteral("%1: %2 lines cannot be read").arg(path).arg(n);
    const auto &problems = reader.problems();
    for (size_t i = 0; i < problems.size() && i < size_t(shown); ++i)
        text += QStringLiteral("\n  line %1: %2").arg(problems[i].line).arg(problems[i].what);
    // Taken from the count of all unreadable lines, not from those kept: 12 with shown at 5 gives
    // 7 more.
    if (n > shown)
        text += QStringLiteral("\n  and %1 more").arg(n - shown);
    return text;
}

} // namespace corvane::plot
