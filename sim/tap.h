// A tap on the simulated bus: a pseudo-terminal on which every byte the bus carries comes at
// its time, as a listen-only adapter would have it, delivered at once or in pieces as a USB
// adapter's latency timer gathers them. Whatever is written to it is counted: a listener
// writes nothing.
#pragma once

#include "link/finetimer.h"
#include "wire.h"

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::sim {

class BusTap : public QObject
{
    Q_OBJECT
public:
    explicit BusTap(QObject *parent = nullptr);
    ~BusTap() override;

    bool isValid() const { return m_master >= 0; }
    QString device() const { return m_device; }
    // Bytes held and handed over together every so often, as an adapter's latency timer
    // does; 0: each byte at its time.
    qint64 pieceNs = 0;
    // The bus's own settings: set, a reader at others has the bytes as its receiver makes
    // them out, bit by bit (hear()), one delivery at a time, those with a framing or parity
    // error as a '\0' where it checks parity, as the kernel hands them over then.
    std::optional<LineSettings> busLine;

    // Plays the bytes, their times counted from now.
    void play(std::vector<HeardByte> bytes);
    bool playing() const { return m_next < m_bytes.size(); }
    // Bytes written to the tap by whatever opened it.
    qint64 written() const { return m_written; }

signals:
    void finished();

private:
    void deliver();
    void onReadable();
    QByteArray asHeard(const QByteArray &bytes) const;

    int m_master = -1;
    int m_slave = -1;
    QString m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
    FineTimer m_timer;
    std::vector<HeardByte> m_bytes;
    size_t m_next = 0;
    QByteArray m_pending;
    qint64 m_start = 0;
    qint64 m_written = 0;
};

} // namespace corvane::sim
