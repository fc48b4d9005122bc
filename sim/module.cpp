/*
 * Finds request frames in a run of bytes and works out the simulated module's reply to each.
 * ModuleCore::handle takes exactly one frame, as findRequest cuts it out, and hands it to read or
 * write, which return finished bytes with their CRC, or none for silence. The faulty modes alter
 * only the replies to reads, except that Silent also holds back refusals. Address, registers and
 * request count last from call to call, so a write of register 0 decides which requests are
 * answered next.
 */
#include "module.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace corvane::sim {

namespace {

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

// Function codes and exception codes of the Modbus application protocol.
constexpr quint8 kReadCoils = 0x01, kReadDiscreteInputs = 0x02, kReadHolding = 0x03,
                 kReadInput = 0x04, kWriteCoil = 0x05, kWriteSingle = 0x06, kWriteCoils = 0x0F,
                 kWriteMultiple = 0x10;
constexpr char kIllegalFunction = 0x01, kIllegalDataAddress = 0x02, kIllegalDataValue = 0x03;
constexpr int kMostRead = 125, kMostWritten = 123;
constexpr int kFixedFrame = 8;    // address, function, two words, CRC
constexpr int kCountedFrame = 9;  // and a byte count, before the bytes it counts
constexpr int kShortestFrame = 4; // address, function, CRC
constexpr int kLongestFrame = 256;

QByteArray withCrc(const QByteArray &body)
{
    return modbus::withCrc(body, quint8(body.size() - 1));
}

// Rebuilds the frame from its body and compares: of 8 bytes, 0 to 5 get a new CRC. The size is
// checked first because below 3 bytes the index would wrap.
bool crcSound(const QByteArray &frame)
{
    return frame.size() >= kShortestFrame &&
           modbus::withCrc(frame, quint8(frame.size() - 3)) == frame;
}

quint16 word(const QByteArray &frame, int i)
{
    return quint16(quint8(frame[i]) << 8 | quint8(frame[i + 1]));
}

QByteArray exception(quint8 address, quint8 function, char code)
{
    QByteArray r(1, char(address));
    r.append(char(function | modbus::kExceptionBit));
    r.append(code);
    return withCrc(r);
}

// The frame's length from its function, or 0 where the function does not tell it.
int lengthByFunction(const QByteArray &bytes)
{
    switch (quint8(bytes[1])) {
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHolding:
    case kReadInput:
    case kWriteCoil:
    case kWriteSingle:
        return kFixedFrame;
    case kWriteCoils:
    case kWriteMultiple:
        // The byte count stands at index 6: one register written gives 9 + 2 = 11. Until that byte
        // is there, the length returned exceeds the bytes at hand, so findRequest does not take
        // the frame yet.
        return bytes.size() > 6 ? kCountedFrame + quint8(bytes[6]) : kLongestFrame + 1;
    default:
        return 0;
    }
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

std::optional<Found> findRequest(const QByteArray &bytes)
{
    // Tries each start in turn, so two stray bytes before an 8-byte read give at 2, length 8. A
    // frame still incomplete yields nothing, and the caller has to keep its bytes.
    for (int at = 0; at + kShortestFrame <= bytes.size(); ++at) {
        const QByteArray rest = bytes.mid(at);
        const int length = lengthByFunction(rest);
        if (length == 0 ? rest.size() <= kLongestFrame && crcSound(rest)
                        : length <= rest.size() && crcSound(rest.left(length)))
            return Found{at, length == 0 ? int(rest.size()) : length};
    }
    return std::nullopt;
}

// The function byte is overwritten after the frame is built, so the old CRC is cut off and a new
// one made. The range must lie within the registers; read checks that first.
QByteArray ModuleCore::readReply(quint8 function, int first, int count) const
{
    QByteArray r = meter::readReply(address, m_registers.data() + first, count);
    r[1] = char(function);
    return withCrc(r.left(r.size() - 2));
}

void ModuleCore::drift()
{
    // The count includes frames for other addresses, so traffic to them moves the readings on too.
    // Voltage swings between 22850 and 23150; while drifting is on, a read overwrites whatever
    // setRegister put in these three registers.
    const double t = m_requests / 20.0 + phase;
    m_registers[meter::kVoltageRegister] = quint16(23000 + std::lround(150 * std::sin(t)));
    m_registers[meter::kCurrentRegister] = quint16(150 + std::lround(20 * std::sin(t / 3)));
    m_registers[meter::kTemperatureRegister] = quint16(25 + std::lround(2 * std::sin(t / 7)));
}

QByteArray ModuleCore::handle(const QByteArray &request)
{
    const std::optional<Found> found = findRequest(request);
    if (!found || found->at != 0 || found->length != request.size())
        return {};
    ++m_requests;
    const quint8 to = quint8(request[0]);
    const quint8 function = quint8(request[1]);
    if (to != address && to != modbus::kBroadcast)
        return {};
    const bool broadcast = to == modbus::kBroadcast;
    if (function == kReadHolding || function == kReadInput)
        return broadcast ? QByteArray() : read(request);
    if (function == kWriteSingle || function == kWriteMultiple) {
        // By now write has applied the value, whether or not a reply goes out. Its reply equals
        // the request only when function 06 was accepted, so a refused broadcast stays unanswered.
        const QByteArray reply = write(request);
        // The module's own way: it echoes the address write sent to everyone.
        const bool echo = function == kWriteSingle && reply == request && answerBroadcast;
        if (broadcast && !echo)
            return {};
        // A silent module still takes and echoes its new address.
        const bool refused = reply.size() > 1 && (quint8(reply[1]) & modbus::kExceptionBit);
        return mode == Mode::Silent && refused ? QByteArray() : reply;
    }
    return broadcast || mode == Mode::Silent ? QByteArray()
                                             : exception(address, function, kIllegalFunction);
}

QByteArray ModuleCore::read(const QByteArray &request)
{
    const quint8 function = quint8(request[1]);
    const int first = word(request, 2), count = word(request, 4);
    // Comes before the check for silence, so a silent module's readings move on as well.
    if (drifting)
        drift();
    if (mode == Mode::Silent)
        return {};
    // The count is judged before the range: 200 registers from 0 give exception 03, while 9 from 0
    // pass here and give 02 below.
    if (count < 1 || count > kMostRead)
        return exception(address, function, kIllegalDataValue);
    if (first + count > meter::kRegisterCount || mode == Mode::Exception)
        return exception(address, function, kIllegalDataAddress);
    // For all eight registers this is 3 + 16 + 2 = 21 bytes, from which the modes' 22, 23 and 20
    // follow; other counts give other lengths.
    const QByteArray reply = readReply(function, first, count);
    switch (mode) {
    case Mode::OtherAddress: {
        QByteArray r = reply.left(reply.size() - 2);
        // The CRC is made anew, so only the address is wrong. Address 255 wraps to 0.
        r[0] = char(address + 1);
        return withCrc(r);
    }
    case Mode::BadCrc: {
        QByteArray r = reply;
        r[r.size() - 1] = char(r[r.size() - 1] ^ 0x5A);
        return r;
    }
    case Mode::Long22:
        return reply + QByteArray(1, '\0');
    case Mode::Long23:
        return reply + QByteArray(2, '\0');
    case Mode::Short20: // its last byte missing
        return reply.left(reply.size() - 1);
    case Mode::Short7: // the first register alone
        return readReply(function, first, 1);
    case Mode::Garbage:
        return noise();
    // Silent and Exception have already returned. Late and Pieces change when the bytes leave, not
    // what they are, so that is left to the caller, which reads mode.
    case Mode::Normal:
    case Mode::Silent:
    case Mode::Late:
    case Mode::Pieces:
    case Mode::Exception:
        break;
    }
    return reply;
}

// Register 0, the module's address, is the one it lets be written.
QByteArray ModuleCore::write(const QByteArray &request)
{
    if (ignoreWrites)
        return {};
    const quint8 function = quint8(request[1]);
    const int first = word(request, 2);
    int count = 1;
    // Function 06 has its value here; function 10 has the register count here and its first value
    // at index 7, after the byte count.
    quint16 value = word(request, 4);
    if (function == kWriteMultiple) {
        count = word(request, 4);
        // A byte count of at least 2 also ensures that the word at index 7 lies within the frame,
        // whose length was worked out from that count.
        if (count < 1 || count > kMostWritten || quint8(request[6]) != 2 * count)
            return exception(address, function, kIllegalDataValue);
        value = word(request, 7);
    }
    if (first != meter::kAddressRegister || count != 1)
        return exception(address, function, kIllegalDataAddress);
    if (value > 0xFF) // the address is a byte; the module takes any, 0 too
        return exception(address, function, kIllegalDataValue);
    // The exceptions above still carry the old address. The reply below is built from the request,
    // so it bears the address the request was sent to, not the new one.
    address = quint8(value);
    return function == kWriteSingle ? request : withCrc(request.left(6));
}

QByteArray ModuleCore::noise()
{
    // m_noise lasts between calls, so successive replies differ while a new module repeats the
    // same series. It must never be 0, which xorshift would not leave; from a nonzero start it
    // never gets there.
    QByteArray noise;
    auto next = [this] { // xorshift: repeatable noise without a seed to manage
        m_noise ^= m_noise << 13;
        m_noise ^= m_noise >> 17;
        m_noise ^= m_noise << 5;
        return m_noise;
    };
    // From 1 to 64 bytes, so the result is not empty and cannot pass for silence.
    const int n = 1 + int(next() % 64);
    for (int i = 0; i < n; ++i)
        noise.append(char(next() & 0xFF));
    return noise;
}

} // namespace corvane::sim
