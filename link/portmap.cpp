#include "portmap.h"

#include <QByteArray>
#include <QtGlobal>

namespace corvane {

QString portDevice(int n)
{
    if (n < 1 || n > kLastPort)
        return {};
    const QString mapped = qEnvironmentVariable(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    if (!mapped.isEmpty())
        return mapped;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

} // namespace corvane
