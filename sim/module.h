// The simulated module's answers, and what a receiver at other line settings hears.
#pragma once

#include "modbus/linesettings.h"
#include "modbus/meter.h"

#include <QByteArray>
#include <QString>
#include <array>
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

// What a receiver set to `to` makes of bytes sent back to back at `from`: it samples the
// sender's bit stream in the middle of each of its own bit times, as a UART does.
struct Heard {
    QByteArray bytes;
    int lastFlawed = -1; // index of the last byte with a framing or parity error
};
Heard hear(const QByteArray &sent, const LineSettings &from, const LineSettings &to);

// The voltage, current and temperature module (modbus/meter.h) answering on a line.
class ModuleCore
{
public:
    quint8 address = 1;
    bool answerBroadcast = true; // echo the address write sent to address 0
    bool ignoreWrites = false;   // neither apply nor answer an address write
    Mode mode = Mode::Normal;
    bool drifting = true;
    double phase = 0; // where in its drift the module starts

    // The reply to one request frame; empty when the module stays silent.
    QByteArray handle(const QByteArray &request);
    // The readings move a little with every poll, so that a display visibly changes.
    void drift();
    quint16 reg(int i) const { return m_registers[size_t(i)]; }
    void setRegister(int i, quint16 v) { m_registers[size_t(i)] = v; }
    int requests() const { return m_requests; }

private:
    QByteArray readReply(int registers) const;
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
