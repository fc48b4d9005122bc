#include "module.h"

#include "modbus/modbus.h"

#include <QStringList>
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
};

QByteArray withCrc(const QByteArray &body)
{
    return modbus::Add_CRC(body, quint8(body.size() - 1));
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

QByteArray ModuleCore::readReply(int registers) const
{
    QByteArray body;
    body.append(char(address));
    body.append(char(modbus::kReadHoldingRegisters));
    body.append(char(2 * registers));
    for (int i = 0; i < registers; ++i) {
        body.append(char(m_registers[size_t(i)] >> 8));
        body.append(char(m_registers[size_t(i)] & 0xFF));
    }
    return withCrc(body);
}

void ModuleCore::drift()
{
    const double t = m_requests / 20.0;
    m_registers[0] = quint16(23000 + std::lround(150 * std::sin(t)));
    m_registers[1] = quint16(150 + std::lround(20 * std::sin(t / 3)));
    m_registers[2] = quint16(25 + std::lround(2 * std::sin(t / 7)));
}

QByteArray ModuleCore::handle(const QByteArray &request)
{
    if (request.size() != 8 || modbus::Add_CRC(request, 5) != request)
        return {};
    ++m_requests;
    const quint8 to = quint8(request[0]);
    const quint8 function = quint8(request[1]);
    if (function == modbus::kWriteSingleRegister && (to == address || to == modbus::kBroadcast) &&
        request[2] == 0 && request[3] == 0) {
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
    case Mode::Exception:
        return withCrc(QByteArray::fromHex("8302").prepend(char(address)));
    case Mode::OtherAddress: {
        QByteArray r = readReply(8);
        r[0] = char(address + 1);
        return withCrc(r.left(r.size() - 2));
    }
    case Mode::BadCrc: {
        QByteArray r = readReply(8);
        r[r.size() - 1] = char(r[r.size() - 1] ^ 0x5A);
        return r;
    }
    case Mode::Long22:
        return readReply(8) + QByteArray(1, '\0');
    case Mode::Long23:
        return readReply(8) + QByteArray(2, '\0');
    case Mode::Short20:
        return readReply(8).left(20);
    case Mode::Short7:
        return readReply(1);
    case Mode::Garbage: {
        QByteArray noise;
        auto next = [this] { // xorshift: repeatable noise without a seed to manage
            m_noise ^= m_noise << 13;
            m_noise ^= m_noise >> 17;
            m_noise ^= m_noise << 5;
            return m_noise;
        };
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
    return readReply(8);
}

} // namespace corvane::sim
