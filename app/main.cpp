#include "app/artwork.h"
#include "app/frmmain.h"
#include "app/signals.h"
#include "text/edition.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setWindowIcon(corvane::appIcon());
    corvane::frmmain window(corvane::CORVANE_EDITION());
    QObject::connect(&window, &corvane::frmmain::closed, &app, &QCoreApplication::quit);
    window.showCentred();
    corvane::closeWindowOnSessionEnd(&window);
    corvane::closeWindowOnEndSignals(&window);
    return app.exec();
}
