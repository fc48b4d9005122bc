// The simulated module's answers, and what a receiver at other line settings hears.
#include "module.h"

#include "modbus/meter.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::sim {

namespace {

// Decides which bytes a simulated module sends back, and which bytes a receiver makes of a
// transmission when its line settings differ from the sender's. ModuleCore::handle checks and
// counts a request, applies an address write, or lets the readings drift and then bends the normal
// reply as the mode asks. Late and Pieces yield the same bytes as Normal here, so their timing is
// left to the caller. hear works apart from this, on bit levels over time, and holds no state
// between calls.
const std::pair<const char *, Mode> kModes[] = {
    {"normal", Mode::Normal},
    {"silent", Mode::Silent},
    {"late", Mode::Late},
    {"pieces", Mode::Pieces},
    {"other-address", Mode::OtherAddress},
    {"exception", Mode::Exception},
    {"bad-crc", Mode::BadCrc},
    {"long22", Mode::Long22},
    {"long23", Mode::Long23},
    {"short20", Mode::Short20},
    {"short7", Mode::Short7},
    {"garbage", Mode::Garbage},
};

constexpr char kIllegalDataAddress = 0x02;

QByteArray withCrc(const QByteArray &body)
{
    // The second argument is the index of the last byte the checksum covers: 2 for a three-byte
    // exception body, 5 for a request of eight bytes.
    return modbus::Add_CRC(body, quint8(body.size() - 1));
}

quint16 word(const QByteArray &frame, int i)
{
    // High byte first: 0x12, 0x34 gives 0x1234. The casts keep a byte above 0x7F from being
    // sign-extended.
    return quint16(quint8(frame[i]) << 8 | quint8(frame[i + 1]));
}

} // namespace

std::optional<Mode> modeFromName(const QString &name)
{
    for (const auto &[n, m] : kModes) {
        if (name == QLatin1String(n))
            return m;
    }
    return std::nullopt;
}

QString modeNames()
{
    QStringList names;
    for (const auto &entry : kModes)
        names << QLatin1String(entry.first);
    return names.join(QStringLiteral(", "));
}

namespace {

bool parityBit(quint32 data, Parity parity)
{
    int ones = 0;
    for (; data; data >>= 1)
        ones += int(data & 1);
    // The bit that makes the total of ones even or odd: 0x03 has two ones, so even parity gives 0
    // and odd gives 1.
    return parity == Parity::Even ? ones % 2 != 0 : ones % 2 == 0;
}

} // namespace

Heard hear(const QByteArray &sent, const LineSettings &from, const LineSettings &to)
{
    // The sender's line, one level per bit, idle (1) before and after.
    std::vector<bool> bits;
    for (char c : sent) {
        // Bits above the sender's character size are never sent: with 7 data bits 0xB1 goes out as
        // 0x31.
        const quint32 data = quint32(quint8(c)) & ((1u << from.dataBits) - 1);
        bits.push_back(false);
        for (int i = 0; i < from.dataBits; ++i)
            bits.push_back((data >> i) & 1);
        if (from.parity != Parity::None)
            bits.push_back(parityBit(data, from.parity));
        for (int i = 0; i < (from.stopBits == StopBits::One ? 1 : 2); ++i)
            bits.push_back(true);
    }
    const double sentBit = 1.0 / from.baud, heardBit = 1.0 / to.baud;
    auto level = [&](double t) {
        const auto i = qint64(std::floor(t / sentBit));
        return i < 0 || i >= qint64(bits.size()) || bits[size_t(i)];
    };

    Heard heard;
    double t = 0;
    size_t k = 0;
    while (true) {
        // The next falling edge at or after t starts a character.
        k = std::max(k, size_t(std::ceil(t / sentBit - 1e-9)));
        while (k < bits.size() && (bits[k] || (k > 0 && !bits[k - 1])))
            ++k;
        if (k >= bits.size())
            break;
        const double start = double(k) * sentBit;
        // Samples in the middle of each of the receiver's bits. At twice the sender's rate these
        // fall at 0.25, 0.75, 1.25 sent bits and so on, so the start bit is also read as the first
        // data bit.
        t = start + heardBit / 2;
        if (level(t)) { // a glitch, not a start bit
            ++k;
            continue;
        }
        quint32 data = 0;
        for (int i = 0; i < to.dataBits; ++i) {
            t += heardBit;
            data |= quint32(level(t)) << i;
        }
        bool flawed = false;
        if (to.parity != Parity::None) {
            t += heardBit;
            flawed = level(t) != parityBit(data, to.parity);
        }
        t += heardBit;
        flawed = flawed || !level(t); // the stop bit
        if (flawed)
            heard.lastFlawed = int(heard.bytes.size());
        // A flawed character is kept too; lastFlawed holds the index of the latest one.
        heard.bytes.append(char(data));
    }
    return heard;
}

QByteArray ModuleCore::readReply(int registers) const
{
    return meter::readReply(address, m_registers.data(), registers);
}

void ModuleCore::drift()
{
    // One swing of the voltage takes about 126 requests. Before any request, a phase of 0.9 gives
    // 23117, 156 and 25, where phase 0 gives 23000, 150 and 25.
    const double t = m_requests / 20.0 + phase;
    m_registers[meter::kVoltageRegister] = quint16(23000 + std::lround(150 * std::sin(t)));
    m_registers[meter::kCurrentRegister] = quint16(150 + std::lround(20 * std::sin(t / 3)));
    m_registers[meter::kTemperatureRegister] = quint16(25 + std::lround(2 * std::sin(t / 7)));
}

QByteArray ModuleCore::handle(const QByteArray &request)
{
    if (request.size() != 8 || modbus::Add_CRC(request, 5) != request)
        return {};
    // Counted before the address is looked at, so requests to other modules move this one's drift
    // as well.
    ++m_requests;
    const quint8 to = quint8(request[0]);
    const quint8 function = quint8(request[1]);
    if (function == modbus::kWriteSingleRegister && ignoreWrites)
        return {};
    if (function == modbus::kWriteSingleRegister && (to == address || to == modbus::kBroadcast) &&
        word(request, 2) == meter::kAddressRegister) {
        // The new address is the low byte of the written value. The reply is the request
        // unchanged, so it still carries the old address.
        address = quint8(request[5]);
        return to == modbus::kBroadcast && !answerBroadcast ? QByteArray() : request;
    }
    if (to != address || function != modbus::kReadHoldingRegisters)
        return {};
    if (drifting)
        drift();
    switch (mode) {
    case Mode::Silent:
        return {};
    case Mode::Exception: {
        QByteArray r(1, char(address));
        r.append(char(function | modbus::kExceptionBit));
        r.append(kIllegalDataAddress);
        return withCrc(r);
    }
    case Mode::OtherAddress: {
        QByteArray r = readReply(meter::kRegisterCount);
        r[0] = char(address + 1);
        // Drops the old checksum and makes a new one, so that the address is the only thing wrong.
        return withCrc(r.left(r.size() - 2));
    }
    case Mode::BadCrc: {
        QByteArray r = readReply(meter::kRegisterCount);
        // XOR with a nonzero value always changes the byte, so the checksum cannot match by
        // chance.
        r[r.size() - 1] = char(r[r.size() - 1] ^ 0x5A);
        return r;
    }
    case Mode::Long22:
        return readReply(meter::kRegisterCount) + QByteArray(1, '\0');
    case Mode::Long23:
        return readReply(meter::kRegisterCount) + QByteArray(2, '\0');
    case Mode::Short20:
        return readReply(meter::kRegisterCount).left(20);
    case Mode::Short7: // the voltage register alone
        return readReply(meter::kVoltageRegister + 1);
    case Mode::Garbage: {
        QByteArray noise;
        auto next = [this] { // xorshift: repeatable noise without a seed to manage
            m_noise ^= m_noise << 13;
            m_noise ^= m_noise >> 17;
            m_noise ^= m_noise << 5;
            return m_noise;
        };
        // 1 to 64 bytes, never none, as an empty reply means silence.
        const int n = 1 + int(next() % 64);
        for (int i = 0; i < n; ++i)
            noise.append(char(next() & 0xFF));
        return noise;
    }
    case Mode::Normal:
    case Mode::Late:
    case Mode::Pieces:
        break;
    }
    return readReply(meter::kRegisterCount);
}

} // namespace corvane::sim
