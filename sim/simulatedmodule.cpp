#include "simulatedmodule.h"

#include "bus.h"
#include "kerneltermios.h"
#include "modbus/linetime.h"
#include "modbus/modbus.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::sim {

namespace {
constexpr auto kInterFrameSilence = 20ms;
constexpr qsizetype kKeptBytes = 512; // of noise that never pauses

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 ns(std::chrono::milliseconds ms)
{
    return std::chrono::nanoseconds(ms).count();
}

} // namespace

SimulatedModule::SimulatedModule(QObject *parent) : QObject(parent)
{
    termios raw{};
    cfmakeraw(&raw);
    // As a USB serial adapter comes up: 9600 baud, 8N1.
    raw.c_cflag |= CREAD | CLOCAL;
    cfsetspeed(&raw, B9600);
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_device = QString::fromLocal8Bit(name);
    m_silence.setSingleShot(true);
    m_silence.setInterval(kInterFrameSilence);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        m_buffer.clear();
        m_bufferTimes.clear();
    });
    connect(&m_transmit, &FineTimer::timeout, this, &SimulatedModule::transmit);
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
    m_transmit.stop();
    m_queue.clear();
    m_onAir.clear();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

std::optional<LineSettings> SimulatedModule::masterLine() const
{
    // The master end of a pty reports the settings made on the slave end.
    return kernelLineSettings(m_master);
}

void SimulatedModule::onReadable()
{
    char buf[512];
    ssize_t n;
    QByteArray received;
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        received.append(buf, int(n));
    const qint64 now = monotonicNs();
    // The program's end of the line: what it sends takes its time at these settings.
    const LineSettings sent = masterLine().value_or(line);
    // An adapter that hears its own transmission hands the request straight back.
    if (echo)
        writeOut(received);
    if (!received.isEmpty()) {
        if (sent == line) {
            m_buffer += received;
        } else {
            const Heard heard = hear(received, sent, line);
            emit misheard(heard.bytes);
            // A character with a framing or parity error spoils the frame it falls in.
            if (heard.lastFlawed >= 0) {
                m_buffer = heard.bytes.mid(heard.lastFlawed + 1);
                m_bufferTimes.clear();
            } else {
                m_buffer += heard.bytes;
            }
        }
        // Bytes written at once follow one another on a wire.
        const qint64 byteNs = pacing ? characterNs(sent) : 0;
        for (qint64 k = 0; m_bufferTimes.size() < size_t(m_buffer.size()); ++k)
            m_bufferTimes.push_back(now + k * byteNs);
    }
    if (n < 0 && errno == EIO && m_notifier) {
        // Nobody holds the device: look again later instead of spinning.
        m_notifier->setEnabled(false);
        QTimer::singleShot(50ms, this, [this] {
            if (m_notifier)
                m_notifier->setEnabled(true);
        });
    }
    // Bytes before a sound frame are not in step with the frames: passed over.
    while (const std::optional<Found> found = findRequest(m_buffer)) {
        const QByteArray frame = m_buffer.mid(found->at, found->length);
        // On a wire its last byte comes one character time a byte after its first.
        const qint64 heard =
            m_bufferTimes[size_t(found->at)] + (pacing ? wireNs(int(frame.size()), sent) : 0);
        consume(found->at + found->length);
        m_requests.push_back(frame);
        m_arrivals.push_back(now);
        emit requestReceived(frame);
        if (bus) {
            for (const ModuleBus::Answer &a : bus->answers(frame))
                answer(a.reply, a.by->mode, heard, a.by);
        } else {
            answer(m_core.handle(frame), m_core.mode, heard, &m_core);
        }
    }
    if (m_buffer.size() > kKeptBytes)
        consume(int(m_buffer.size() - kKeptBytes));
    if (!m_buffer.isEmpty())
        m_silence.start();
}

void SimulatedModule::consume(int bytes)
{
    m_buffer.remove(0, bytes);
    m_bufferTimes.erase(m_bufferTimes.begin(), m_bufferTimes.begin() + bytes);
}

void SimulatedModule::answer(const QByteArray &reply, Mode mode, qint64 heard, const ModuleCore *by)
{
    if (reply.isEmpty())
        return;
    auto delay = replyDelay + by->ownDelay;
    if (mode == Mode::Late)
        delay += lateDelay;
    // A module knows the frame has ended after the line's silent interval.
    const qint64 silence = pacing ? silentNs(line) : 0;
    const qint64 at = heard + silence + ns(delay);
    if (mode == Mode::Pieces) {
        const int a = int(reply.size()) / 3, b = 2 * int(reply.size()) / 3;
        send(reply.left(a), at, by);
        send(reply.mid(a, b - a), at + ns(pieceGap), by);
        send(reply.mid(b), at + 2 * ns(pieceGap), by);
        return;
    }
    send(reply, at, by);
}

// A module's bytes leave after those it has queued before; other modules' do not wait for
// them: where two transmissions overlap, the program hears what the line carries then.
void SimulatedModule::send(const QByteArray &bytes, qint64 notBefore, const ModuleCore *by)
{
    const qint64 byteNs = pacing ? characterNs(line) : 0;
    qint64 &free = m_free[by];
    const bool idle = notBefore >= free;
    const qint64 start = idle ? notBefore : free;
    free = start + byteNs * bytes.size();
    // The groups on air it overlaps, and those they reach in turn.
    std::vector<int> joined;
    qint64 from = start, to = free;
    for (bool grew = true; grew;) {
        grew = false;
        for (const OnAir &a : m_onAir) {
            if (a.sent.start < to && from < a.end &&
                std::find(joined.begin(), joined.end(), a.group) == joined.end()) {
                joined.push_back(a.group);
                grew = true;
            }
            if (std::find(joined.begin(), joined.end(), a.group) != joined.end()) {
                from = std::min(from, a.sent.start);
                to = std::max(to, a.end);
            }
        }
    }
    const int group = ++m_groups;
    m_onAir.push_back({by, {start, bytes}, free, group});
    if (joined.empty()) {
        std::vector<HeardByte> heard;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            heard.push_back({start + byteNs * (i + 1), bytes[i]});
        queue(heard, group, idle);
        transmit();
        return;
    }
    auto isJoined = [&](int g) {
        return std::find(joined.begin(), joined.end(), g) != joined.end();
    };
    std::erase_if(m_queue, [&](const Queued &q) { return isJoined(q.group); });
    std::vector<Transmission> together;
    for (OnAir &a : m_onAir) {
        if (isJoined(a.group))
            a.group = group;
        if (a.group == group)
            together.push_back(a.sent);
    }
    std::vector<HeardByte> heard = hearTogether(together, line);
    std::erase_if(heard, [this](const HeardByte &b) { return b.at <= m_written; });
    queue(heard, group, from >= m_written);
    transmit();
}

void SimulatedModule::queue(const std::vector<HeardByte> &bytes, int group, bool startsTransmission)
{
    for (const HeardByte &b : bytes) {
        const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), b.at,
                                         [](qint64 t, const Queued &q) { return t < q.at; });
        m_queue.insert(at, {b.at, b.byte, startsTransmission, group});
        startsTransmission = false;
    }
}

// Writes the bytes whose time has come and waits for the next one.
void SimulatedModule::transmit()
{
    const qint64 now = monotonicNs();
    // The module hands each reply to its UART at once: a late start delays the whole
    // reply, while a late wake within it is made up, as a UART's FIFO would.
    if (!m_queue.empty() && m_queue.front().startsTransmission && m_queue.front().at < now)
        delayAll(now - m_queue.front().at);
    QByteArray due;
    while (!m_queue.empty() && m_queue.front().at <= now) {
        due.append(m_queue.front().byte);
        m_written = m_queue.front().at;
        m_queue.pop_front();
    }
    writeOut(due);
    std::erase_if(m_onAir, [&](const OnAir &a) {
        return a.end <= now && std::none_of(m_queue.begin(), m_queue.end(),
                                            [&](const Queued &q) { return q.group == a.group; });
    });
    if (!m_queue.empty())
        m_transmit.startAt(m_queue.front().at);
}

// What is still to go keeps its own timing, later by as much.
void SimulatedModule::delayAll(qint64 late)
{
    for (Queued &q : m_queue)
        q.at += late;
    for (OnAir &a : m_onAir) {
        a.sent.start += late;
        a.end += late;
    }
    for (auto &[by, free] : m_free)
        free += late;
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
