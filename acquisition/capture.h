// A capture of the frames heard, as libpcap writes one: each frame with its time, on the
// user link type 147, which Wireshark's Modbus RTU dissector decodes once it is mapped to it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace corvane {

constexpr quint32 kPcapLinkType = 147; // DLT_USER0

// The file's header: microsecond times, frames up to 65535 bytes, link type 147.
QByteArray pcapHeader();
// One frame at its time, microseconds since 1970 UTC.
QByteArray pcapRecord(qint64 epochUs, const QByteArray &frame);

// The capture file, each frame written and flushed as it comes.
class CaptureFile
{
public:
    // False with a reason; an existing file is replaced.
    bool open(const QString &path, QString *error);
    bool write(qint64 epochUs, const QByteArray &frame);
    bool isOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
};

} // namespace corvane
