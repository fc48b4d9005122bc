// Renders the application icon at the theme's sizes: makeicons DIR
#include "app/artwork.h"
#include "link/runtimefolder.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

int main(int argc, char *argv[])
{
    // Qt warns on every build in a bare root otherwise.
    corvane::provideRuntimeFolder();
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) ||
            !corvane::iconImage(size).save(dir + QStringLiteral("/corvane.png")))
            return 1;
    }
    return 0;
}
