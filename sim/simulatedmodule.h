// The simulated module on a pseudo-terminal of its own, answering with a module's timing.
#pragma once

#include "link/finetimer.h"
#include "module.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::sim {

class ModuleBus;

using namespace std::chrono_literals;

// The module on a pseudo-terminal of its own: the program opens device(). It listens at
// its own line settings and hears what the program sends at the settings the program gave
// the device; it answers no sooner than a module on a wire could (the request's time on
// the line after its first byte, then 3.5 character times of silence), and its replies
// leave one character time apart. The modules of a bus each answer on their own timing,
// and where two replies overlap on the line the program hears them mixed.
class SimulatedModule : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedModule(QObject *parent = nullptr);
    ~SimulatedModule() override;

    bool isValid() const { return m_master >= 0; }
    QString device() const { return m_device; }
    ModuleCore &core() { return m_core; }

    std::chrono::milliseconds replyDelay = 0ms; // before every reply, after the silence
    std::chrono::milliseconds lateDelay = 200ms;
    std::chrono::milliseconds pieceGap = 10ms;
    LineSettings line; // the module's own
    // Requests and replies take the line's character time; off: none, replies all at once.
    bool pacing = true;
    // Modules on one line: when set, they answer instead of core().
    ModuleBus *bus = nullptr;
    // Hands every byte heard straight back, as an RS-485 adapter that hears itself.
    bool echo = false;

    // The line settings the program set on the device, if it can be read.
    std::optional<LineSettings> masterLine() const;

    // Every request frame received, and when its last byte came (CLOCK_MONOTONIC, ns).
    const std::vector<QByteArray> &requests() const { return m_requests; }
    const std::vector<qint64> &arrivals() const { return m_arrivals; }
    // Sends bytes unasked, as line noise would: at once, unpaced.
    void inject(const QByteArray &bytes);
    // The device goes away, as when an adapter is pulled.
    void unplug();

signals:
    void requestReceived(const QByteArray &request);
    // Bytes sent at other line settings than the module's, as the module heard them.
    void misheard(const QByteArray &bytes);

private:
    void onReadable();
    void consume(int bytes);
    // heard: when the request's last byte would have come on a wire; by: who answers.
    void answer(const QByteArray &reply, Mode mode, qint64 heard, const ModuleCore *by);
    void send(const QByteArray &bytes, qint64 notBefore, const ModuleCore *by);
    void queue(const std::vector<HeardByte> &bytes, int group, bool startsTransmission);
    void transmit();
    void delayAll(qint64 late);
    void writeOut(const QByteArray &bytes);

    ModuleCore m_core;
    int m_master = -1;
    int m_slave = -1; // held, so that the line stays up while the program reopens it
    QString m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_silence; // a pause ends a partial frame
    QByteArray m_buffer;
    std::vector<qint64> m_bufferTimes; // when each byte of it came (CLOCK_MONOTONIC, ns)
    FineTimer m_transmit;              // a reply's bytes at 115200 baud are 87 us apart
    struct Queued {
        qint64 at; // when a receiver has it, its stop bit in (CLOCK_MONOTONIC, ns)
        char byte;
        bool startsTransmission; // the module's line driver is idle before it
        int group;               // the transmissions it comes from
    };
    std::deque<Queued> m_queue; // in time order
    // A transmission with bytes still to go, and those it overlaps, in one group.
    struct OnAir {
        const ModuleCore *by;
        Transmission sent;
        qint64 end;
        int group;
    };
    std::vector<OnAir> m_onAir;
    int m_groups = 0;
    std::map<const ModuleCore *, qint64> m_free; // when each module's last queued byte has left
    qint64 m_written = 0;                        // the last byte written out, its time
    std::vector<QByteArray> m_requests;
    std::vector<qint64> m_arrivals;
};

} // namespace corvane::sim
