// A tap on the simulated bus: every byte it carries, at its time, on a pseudo-terminal.
#include "tap.h"

#include "kerneltermios.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::sim {

namespace {
// The longest deliver() waits, in nanoseconds, before it offers the pty again what it would not
// take.
constexpr qint64 kRetryNs = 1000000;
} // namespace

// Leaves m_master at -1 when openpty fails, so that isValid() is false; the notifier and the timer
// are then not connected.
BusTap::BusTap(QObject *parent) : QObject(parent)
{
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    // Without O_NONBLOCK the read loop in onReadable() would hang once the pty is empty, and a
    // write to a full one would stop the event loop.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_device = QString::fromLocal8Bit(name);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &BusTap::onReadable);
    connect(&m_timer, &FineTimer::timeout, this, &BusTap::deliver);
}

BusTap::~BusTap()
{
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void BusTap::play(std::vector<HeardByte> bytes)
{
    m_bytes = std::move(bytes);
    m_next = 0;
    m_start = FineTimer::now();
    // Runs before play() returns, so finished() can come out of this very call, as with an empty
    // list and nothing pending.
    deliver();
}

// What is due now goes out; with pieces, what is due by the end of this piece's time. What
// the pty cannot take yet waits for its reader.
void BusTap::deliver()
{
    const qint64 now = FineTimer::now() - m_start;
    QByteArray due;
    while (m_next < m_bytes.size() && m_bytes[m_next].at <= now)
        due.append(m_bytes[m_next++].byte);
    // Converted once, on the way into m_pending: a later retry writes these bytes as they are,
    // even if the reader has changed its settings since.
    m_pending += asHeard(due);
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n <= 0)
            break;
        m_pending.remove(0, n);
    }
    if (m_next >= m_bytes.size() && m_pending.isEmpty()) {
        emit finished();
        return;
    }
    qint64 at = m_next < m_bytes.size() ? m_bytes[m_next].at : now;
    // The end of the piece the next byte falls in: with pieceNs at 16 ms, a byte at 20 ms gives (1
    // + 1) * 16 = 32 ms, and one at exactly 32 ms gives 48.
    if (pieceNs > 0)
        at = (at / pieceNs + 1) * pieceNs;
    if (!m_pending.isEmpty())
        at = std::min(at, now + kRetryNs);
    m_timer.startAt(m_start + at);
}

QByteArray BusTap::asHeard(const QByteArray &bytes) const
{
    const std::optional<LineSettings> reader = kernelLineSettings(m_slave);
    if (bytes.isEmpty() || !busLine || !reader || *reader == *busLine)
        return bytes;
    Heard h = hear(bytes, *busLine, *reader);
    if (reader->parity != Parity::None) {
        for (int i : h.flawed)
            h.bytes[i] = '\0';
    }
    return h.bytes;
}

void BusTap::onReadable()
{
    char buf[256];
    ssize_t n;
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        m_written += n;
}

} // namespace corvane::sim
