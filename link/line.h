// The byte line the poll cycle talks over: what it asks of a serial port, or of a fake one
// in the tests.
#pragma once

#include "modbus/modbus.h"

#include <QByteArray>
#include <QObject>

namespace corvane {

class Line : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isOpen() const = 0;
    // Hands the bytes to the line; false when they cannot all go.
    virtual bool write(const QByteArray &bytes) = 0;
    // The bytes waiting, taken from the line.
    virtual QByteArray take() = 0;
    // Every byte the line has, those it holds back and those not yet read included, taken
    // at once and without a signal: what a check judges.
    virtual QByteArray takeAll() { return take(); }
    // The line's speed while open, for the time bytes take on the wire; 0: unknown.
    virtual qint32 baudRate() const { return 0; }
    // Bits a character takes on the wire: start, data, parity and stop bits.
    virtual int bitsPerCharacter() const { return 10; }
    // Whether the line carries bytes at its baud, as a serial device does: then no answer can
    // begin before the request's last byte is out. A pseudo-terminal delivers at once, and a
    // network line whenever it likes.
    virtual bool pacedAtBaud() const { return false; }
    // The fastest the module behind the line can hear a request and answer it: the baud and
    // bits a character that give the earliest time an answer can begin. The line's own
    // settings, unless what is behind it may run at others, as a raw serial server does.
    struct Pace {
        qint32 baud = 0; // 0: no bound
        int bits = 10;
    };
    virtual Pace answerPace() const { return {baudRate(), bitsPerCharacter()}; }
    // How many bytes the answer to what was just sent holds, so that a line may hand over
    // a reply that trickles in byte by byte in fewer signals; 0: none expected.
    virtual void expectReply(int bytes) { Q_UNUSED(bytes); }
    // How long bytes written now wait before they leave, in nanoseconds: a line may hold
    // them for the silent interval after the last bytes.
    virtual qint64 sendDelayNs() const { return 0; }
    // How long after a reply of replyBytes has begun the line may hand its first byte over,
    // in nanoseconds: a serial server may gather the reply before it passes it on.
    virtual qint64 handOverDelayNs(int replyBytes) const
    {
        Q_UNUSED(replyBytes);
        return 0;
    }
    // How many received bytes wait to be handed over, without handing them over; -1 when
    // the line cannot tell.
    virtual qint64 bytesWaiting() const { return -1; }
    // A line that numbers its requests and frames their replies itself (Modbus TCP) tells
    // what it took off the replies since the last request went instead of handing them
    // over: the bytes of replies that name an earlier request, and the cause of the first
    // reply it could not take.
    struct Framing {
        int lateBytes = 0;
        modbus::Cause fault = modbus::Cause::Good;
    };
    virtual Framing framing() const { return {}; }

signals:
    // Bytes are waiting to be taken.
    void bytesArrived();
};

} // namespace corvane
