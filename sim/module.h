// The simulated module's answers: the requests it serves, the exceptions it gives.
#pragma once

#include "modbus/meter.h"
#include "wire.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <chrono>
#include <optional>

namespace corvane::sim {

// How the simulated module answers.
enum class Mode {
    Normal,
    Silent,       // never answers
    Late,         // answers after the late delay
    Pieces,       // answers in three pieces
    OtherAddress, // answers as another slave
    Exception,    // illegal data address
    BadCrc,
    Long22, // a sound 21-byte reply and one byte more
    Long23,
    Short20,
    Short7,  // one register only
    Garbage, // random bytes of random length
};

std::optional<Mode> modeFromName(const QString &name);
QString modeNames();

// A sound request frame in the bytes a module has heard: where it starts and how long it
// is. Functions 01 to 06 have 8 bytes, 0F and 10 say their length; a frame of another
// function is the rest of the bytes, its CRC sound.
struct Found {
    int at = 0;
    int length = 0;
};
std::optional<Found> findRequest(const QByteArray &bytes);

// The voltage, current and temperature module (modbus/meter.h) answering on a line. It
// serves functions 03 and 04 over its eight registers and 06 and 10 to register 0, its
// address; anything else it answers with an exception: 01 for a function it does not
// have (a meter has no coils), 02 for a register it does not have, 03 for a count or a
// value it cannot take. A write to the broadcast address it applies without a reply,
// but for the address write (answerBroadcast).
class ModuleCore
{
public:
    quint8 address = 1;
    bool answerBroadcast = true; // echo the address write sent to address 0
    bool ignoreWrites = false;   // neither apply nor answer a write
    Mode mode = Mode::Normal;
    bool drifting = true;
    double phase = 0; // where in its drift the module starts
    // Its own time to answer beyond the line's turnaround: modules of a bus differ.
    std::chrono::milliseconds ownDelay{0};

    // The reply to one request frame; empty when the module stays silent.
    QByteArray handle(const QByteArray &request);
    // The readings move a little with every poll, so that a display visibly changes.
    void drift();
    quint16 reg(int i) const { return m_registers[size_t(i)]; }
    void setRegister(int i, quint16 v) { m_registers[size_t(i)] = v; }
    // The sound frames it has heard, whatever their address.
    int requests() const { return m_requests; }

private:
    QByteArray read(const QByteArray &request);
    QByteArray write(const QByteArray &request);
    QByteArray readReply(quint8 function, int first, int count) const;
    QByteArray noise();
    std::array<quint16, meter::kRegisterCount> m_registers = [] {
        std::array<quint16, meter::kRegisterCount> r{};
        r[meter::kVoltageRegister] = 23000;
        r[meter::kCurrentRegister] = 150;
        r[meter::kTemperatureRegister] = 25;
        return r;
    }();
    quint32 m_noise = 0x2545F491;
    int m_requests = 0;
};

} // namespace corvane::sim
