#include "standarderror.h"

#include <cstdio>

namespace corvane {

void printErr(const char *program, const QString &line)
{
    writeErr(QString::fromLocal8Bit(program) + QStringLiteral(": ") + line + QLatin1Char('\n'));
}

void writeErr(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace corvane
