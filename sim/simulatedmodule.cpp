#include "simulatedmodule.h"

#include "modbus/modbus.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::sim {

namespace {
constexpr int kFrame = 8;
constexpr auto kInterFrameSilence = 20ms;
} // namespace

SimulatedModule::SimulatedModule(QObject *parent) : QObject(parent)
{
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_device = QString::fromLocal8Bit(name);
    m_silence.setSingleShot(true);
    m_silence.setInterval(kInterFrameSilence);
    connect(&m_silence, &QTimer::timeout, this, [this] { m_buffer.clear(); });
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SimulatedModule::onReadable);
}

SimulatedModule::~SimulatedModule()
{
    unplug();
    if (m_slave >= 0)
        ::close(m_slave);
}

void SimulatedModule::unplug()
{
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void SimulatedModule::onReadable()
{
    char buf[512];
    ssize_t n;
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        m_buffer.append(buf, int(n));
    if (n < 0 && errno == EIO && m_notifier) {
        // Nobody holds the device: look again later instead of spinning.
        m_notifier->setEnabled(false);
        QTimer::singleShot(50ms, this, [this] {
            if (m_notifier)
                m_notifier->setEnabled(true);
        });
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const qint64 now = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    while (m_buffer.size() >= kFrame) {
        const QByteArray frame = m_buffer.left(kFrame);
        if (modbus::Add_CRC(frame, 5) != frame) {
            m_buffer.remove(0, 1); // not in step with the frames: slide on
            continue;
        }
        m_buffer.remove(0, kFrame);
        m_requests.push_back(frame);
        m_arrivals.push_back(now);
        emit requestReceived(frame);
        answer(m_core.handle(frame));
    }
    if (!m_buffer.isEmpty())
        m_silence.start();
}

void SimulatedModule::answer(const QByteArray &reply)
{
    if (reply.isEmpty())
        return;
    auto delay = replyDelay;
    if (m_core.mode == Mode::Late)
        delay += lateDelay;
    if (m_core.mode == Mode::Pieces) {
        const int a = int(reply.size()) / 3, b = 2 * int(reply.size()) / 3;
        const QByteArray pieces[] = {reply.left(a), reply.mid(a, b - a), reply.mid(b)};
        for (int i = 0; i < 3; ++i)
            QTimer::singleShot(delay + i * pieceGap, Qt::PreciseTimer, this,
                               [this, p = pieces[i]] { writeOut(p); });
        return;
    }
    if (delay == 0ms)
        writeOut(reply);
    else
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, reply] { writeOut(reply); });
}

void SimulatedModule::inject(const QByteArray &bytes)
{
    writeOut(bytes);
}

void SimulatedModule::writeOut(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace corvane::sim
