/*
 * Builds one CSV line from a poll or a link event and appends it to an open file. Both kinds of
 * line take the same path: look whether the file still has a name, append, then keep the count of
 * lost lines. That count also decides what is reported, so a long failure gives one report at its
 * start and one at its end instead of one a line. Opening a file closes the one before, which
 * reports its lost lines and resets the count.
 */
#include "trafficlog.h"

#include "acquisition/diagnosis.h"
#include "link/safefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

// The ten names follow the order in which line() and eventLine() list their fields; a column added
// here has to be added in both.
const char *const TrafficLog::kHeader = "time,address,function,request,received,outcome,"
                                        "reply_ms,voltage,current,temperature\r\n";

namespace {

QString number(const std::optional<quint16> &hundredths)
{
    // The point is a dot whatever the locale, since a decimal comma would split the CSV field. An
    // absent reading gives an empty field.
    return hundredths ? meter::hundredthsText(*hundredths, QStringLiteral(".")) : QString();
}

// A garbage flood must not make every line many kilobytes long.
QString receivedText(const QByteArray &reply)
{
    // Cut before the conversion, so a flood costs no more than kMaxReceived bytes of hex. A reply
    // of 1030 bytes shows 1024 and ends in "(+6 more bytes)".
    const QString shown = modbus::hexText(reply.left(TrafficLog::kMaxReceived)).trimmed();
    if (reply.size() <= TrafficLog::kMaxReceived)
        return shown;
    const qsizetype more = reply.size() - TrafficLog::kMaxReceived;
    return shown + (more == 1 ? QStringLiteral(" (+1 more byte)")
                              : QStringLiteral(" (+%1 more bytes)").arg(more));
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString linesText(int n)
{
    return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n);
}

} // namespace

TrafficLog::TrafficLog()
    : m_writer(::write), m_report([](const QString &message) {
          std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
          std::fflush(stderr);
      })
{}

TrafficLog::~TrafficLog()
{
    close();
}

void TrafficLog::close()
{
    if (m_fd < 0)
        return;
    // Told while m_path still names this file: open() calls close() before it takes the new path.
    if (m_lost > 0)
        m_report(QStringLiteral("%1: %2 lost").arg(m_path, linesText(m_lost)));
    ::close(m_fd);
    m_fd = -1;
    m_lost = 0;
    m_toldRemoved = false;
}

bool TrafficLog::open(const QString &path, QString *error)
{
    close();
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    FoundFile found = findFile(path);
    int fd = -1;
    if (found.kind == FoundFile::Kind::Missing) {
        // O_EXCL makes the creation fail with EEXIST if something took the name since findFile()
        // looked, so nothing unchecked is opened here; the name is then looked up again.
        fd = ::open(found.path.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            return fail(systemReason(errno));
        if (fd < 0)
            found = findFile(path); // made meanwhile: taken as it is now
    }
    if (fd < 0) {
        if (found.kind != FoundFile::Kind::Regular)
            return fail(found.reason());
        fd = openFound(found, O_WRONLY | O_APPEND);
        if (fd < 0)
            return fail(errno == EINVAL ? QStringLiteral("not a regular file")
                                        : systemReason(errno));
    }
    // Set before the header is written, because append() writes to m_fd.
    m_fd = fd;
    m_path = path;
    struct stat st;
    int writeError = 0;
    if (::fstat(fd, &st) != 0 || (st.st_size == 0 && !append(QByteArray(kHeader), &writeError))) {
        // Read before ::close(), which may change errno. A writeError of 0 means that fstat()
        // failed, not the header's write.
        const int e = writeError ? writeError : errno;
        ::close(m_fd);
        m_fd = -1;
        return fail(systemReason(e));
    }
    return true;
}

QString TrafficLog::line(const Poll &p)
{
    // A request too short for an address or a function code gives 0 for it rather than reading
    // past its end. Only the hex digits are put in upper case, so 43 becomes 0x2B and the x stays
    // small.
    const QDateTime t = localWithOffset(p.sent);
    const quint8 address = p.request.size() > 0 ? quint8(p.request[0]) : 0;
    const quint8 function = p.request.size() > 1 ? quint8(p.request[1]) : 0;
    const meter::Readings &r = p.readings;
    // No field holds a comma, a quote or a line break, so none needs quoting.
    const QStringList fields{
        t.toString(Qt::ISODateWithMs),
        QString::number(address),
        QStringLiteral("0x") +
            QStringLiteral("%1").arg(function, 2, 16, QLatin1Char('0')).toUpper(),
        modbus::hexText(p.request).trimmed(),
        receivedText(p.reply),
        outcomeKeyword(p),
        p.lastByte ? QString::number(*p.lastByte) : QString(), // reply_ms
        p.decoded ? number(r.voltage) : QString(),
        p.decoded ? number(r.current) : QString(),
        p.decoded && r.temperature ? QString::number(*r.temperature) : QString(),
    };
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// The whole line or nothing of it: a line cut short would run on into the next one.
bool TrafficLog::append(const QByteArray &bytes, int *error)
{
    struct stat st;
    // The size to go back to. With 500 bytes in the file and a write that fails after 70 of a
    // line's 120, the file is cut to 500 again; -1 means the size is unknown and nothing is cut.
    const off_t before = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = m_writer(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would keep the loop going for ever, so it counts as
        // a full disk.
        if (n <= 0) {
            *error = n == 0 ? ENOSPC : errno;
            // The error told is the write's, even if the part written cannot be taken back.
            const bool undone = done == 0 || (before >= 0 && ::ftruncate(m_fd, before) == 0);
            Q_UNUSED(undone);
            return false;
        }
        done += n;
    }
    return true;
}

void TrafficLog::noticeRemoval()
{
    // Writes to a file without a name still succeed, so only the link count, 0 by then, tells of
    // the removal. A renamed file keeps its link and is not reported.
    struct stat st;
    if (m_toldRemoved || ::fstat(m_fd, &st) != 0 || st.st_nlink > 0)
        return;
    m_toldRemoved = true;
    m_report(
        QStringLiteral("%1: the file was removed; the lines written to it from now on are lost")
            .arg(m_path));
}

QString TrafficLog::eventLine(const QDateTime &when, const QString &outcome)
{
    // The outcome is the sixth of ten fields, as in kHeader. Nothing is quoted, so it must hold no
    // comma, quote or line break.
    const QStringList fields{
        localWithOffset(when).toString(Qt::ISODateWithMs), {}, {}, {}, {}, outcome, {}, {}, {}, {}};
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool TrafficLog::write(const Poll &poll)
{
    return writeLine(line(poll));
}

bool TrafficLog::writeEvent(const QDateTime &when, const QString &outcome)
{
    return writeLine(eventLine(when, outcome));
}

bool TrafficLog::writeLine(const QString &text)
{
    if (m_fd < 0)
        return false;
    noticeRemoval();
    int error = 0;
    if (append(text.toUtf8(), &error)) {
        if (m_lost > 0)
            m_report(QStringLiteral("%1: writing again; %2 lost").arg(m_path, linesText(m_lost)));
        m_lost = 0;
        return true;
    }
    // Only the first failure of a row is reported, with its reason; those after it are counted.
    // Three failures and a success give "writing again; 3 lines lost".
    if (m_lost == 0)
        m_report(QStringLiteral("%1: cannot write: %2; lines are lost until writing works again")
                     .arg(m_path, systemReason(error)));
    ++m_lost;
    return false;
}

} // namespace corvane
