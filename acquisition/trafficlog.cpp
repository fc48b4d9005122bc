#include "trafficlog.h"

#include "acquisition/diagnosis.h"

#include <cstdio>

namespace corvane {

const char *const TrafficLog::kHeader = "time,address,function,request,received,outcome,"
                                        "reply_ms,voltage,current,temperature\r\n";

namespace {

QString number(const std::optional<quint16> &hundredths)
{
    return hundredths ? meter::hundredthsText(*hundredths, QStringLiteral(".")) : QString();
}

} // namespace

bool TrafficLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        return false;
    }
    if (m_file.size() == 0 && (m_file.write(kHeader) < 0 || !m_file.flush())) {
        *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

QString TrafficLog::line(const Poll &p)
{
    const QDateTime t = localWithOffset(p.sent);
    const quint8 address = p.request.size() > 0 ? quint8(p.request[0]) : 0;
    const quint8 function = p.request.size() > 1 ? quint8(p.request[1]) : 0;
    const meter::Readings &r = p.readings;
    // No field holds a comma, a quote or a line break, so none needs quoting.
    const QStringList fields{
        t.toString(Qt::ISODateWithMs),
        QString::number(address),
        QStringLiteral("0x") +
            QStringLiteral("%1").arg(function, 2, 16, QLatin1Char('0')).toUpper(),
        modbus::hexText(p.request).trimmed(),
        modbus::hexText(p.reply).trimmed(),
        outcomeKeyword(p),
        p.firstByte ? QString::number(*p.firstByte) : QString(),
        p.decoded ? number(r.voltage) : QString(),
        p.decoded ? number(r.current) : QString(),
        p.decoded && r.temperature ? QString::number(*r.temperature) : QString(),
    };
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool TrafficLog::write(const Poll &poll)
{
    if (!m_file.isOpen())
        return false;
    const QByteArray bytes = line(poll).toUtf8();
    if (m_file.write(bytes) == bytes.size() && m_file.flush())
        return true;
    if (!m_failed)
        std::fprintf(stderr, "%s: %s\n", qPrintable(m_file.fileName()),
                     qPrintable(m_file.errorString()));
    m_failed = true;
    return false;
}

} // namespace corvane
