// A capture of the frames heard, in the libpcap format.
#include "capture.h"

#include <QtEndian>

namespace corvane {

namespace {

constexpr quint32 kMagic = 0xa1b2c3d4; // microsecond times, in the writer's byte order
constexpr quint16 kMajor = 2;
constexpr quint16 kMinor = 4;
constexpr quint32 kSnapLength = 65535;

// Writes little-endian on any host. A reader learns the byte order from the magic number, so each
// field must go through here.
template <typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

QByteArray pcapHeader()
{
    QByteArray h;
    put<quint32>(h, kMagic);
    put<quint16>(h, kMajor);
    put<quint16>(h, kMinor);
    put<qint32>(h, 0);  // the times are UTC
    put<quint32>(h, 0); // their accuracy
    put<quint32>(h, kSnapLength);
    put<quint32>(h, kPcapLinkType);
    return h;
}

// The time is split into whole seconds and the rest: 1500000 gives 1 and 500000.
QByteArray pcapRecord(qint64 epochUs, const QByteArray &frame)
{
    constexpr qint64 kUsPerSecond = 1000000;
    QByteArray r;
    put<quint32>(r, quint32(epochUs / kUsPerSecond));
    put<quint32>(r, quint32(epochUs % kUsPerSecond));
    // The length stored and the length on the wire are the same, as no frame is cut.
    put<quint32>(r, quint32(frame.size()));
    put<quint32>(r, quint32(frame.size()));
    return r + frame;
}

bool CaptureFile::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    // The header is flushed at once, so a full disk or similar failure shows here and not at the
    // first frame.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        m_file.write(pcapHeader()) < 0 || !m_file.flush()) {
        *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

bool CaptureFile::write(qint64 epochUs, const QByteArray &frame)
{
    const QByteArray r = pcapRecord(epochUs, frame);
    // A short write counts as a failure too.
    return m_file.write(r) == r.size() && m_file.flush();
}

} // namespace corvane
