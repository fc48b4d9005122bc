#pragma once

#include "module.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

namespace corvane::sim {

using namespace std::chrono_literals;

// The module on a pseudo-terminal of its own: the program opens device().
class SimulatedModule : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedModule(QObject *parent = nullptr);
    ~SimulatedModule() override;

    bool isValid() const { return m_master >= 0; }
    QString device() const { return m_device; }
    ModuleCore &core() { return m_core; }

    std::chrono::milliseconds replyDelay = 0ms; // before every reply
    std::chrono::milliseconds lateDelay = 200ms;
    std::chrono::milliseconds pieceGap = 10ms;

    // Every request frame received, and when its last byte came (CLOCK_MONOTONIC, ns).
    const std::vector<QByteArray> &requests() const { return m_requests; }
    const std::vector<qint64> &arrivals() const { return m_arrivals; }
    // Sends bytes unasked, as line noise would.
    void inject(const QByteArray &bytes);
    // The device goes away, as when an adapter is pulled.
    void unplug();

signals:
    void requestReceived(const QByteArray &request);

private:
    void onReadable();
    void answer(const QByteArray &reply);
    void writeOut(const QByteArray &bytes);

    ModuleCore m_core;
    int m_master = -1;
    int m_slave = -1; // held, so that the line stays up while the program reopens it
    QString m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_silence; // a pause ends a partial frame
    QByteArray m_buffer;
    std::vector<QByteArray> m_requests;
    std::vector<qint64> m_arrivals;
};

} // namespace corvane::sim
