// The byte line the poll cycle talks over: what it asks of a serial port, or of a fake one
// in the tests.
#pragma once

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
    // The line's speed while open, for the time bytes take on the wire; 0: unknown.
    virtual qint32 baudRate() const { return 0; }
    // Bits a character takes on the wire: start, data, parity and stop bits.
    virtual int bitsPerCharacter() const { return 10; }
    // Whether the line carries bytes at its baud, as a serial device does: then no answer can
    // begin before the request's last byte is out. A pseudo-terminal delivers at once, and a
    // network line whenever it likes.
    virtual bool pacedAtBaud() const { return false; }
    // How many bytes the answer to what was just sent holds, so that a line may hand over
    // a reply that trickles in byte by byte in fewer signals; 0: none expected.
    virtual void expectReply(int bytes) { Q_UNUSED(bytes); }
    // Signals bytesArrived now for every byte the line holds back.
    virtual void gather() {}
    // How many received bytes wait to be handed over, without handing them over; -1 when
    // the line cannot tell.
    virtual qint64 bytesWaiting() const { return -1; }

signals:
    // Bytes are waiting to be taken.
    void bytesArrived();
};

} // namespace corvane
