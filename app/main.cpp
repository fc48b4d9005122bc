#include "app/artwork.h"
#include "app/frmmain.h"
#include "app/translations.h"
#include "text/edition.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setWindowIcon(corvane::appIcon());
    corvane::installQtTranslation(corvane::CORVANE_EDITION());
    corvane::frmmain window(corvane::CORVANE_EDITION());
    QObject::connect(&window, &corvane::frmmain::closed, &app, &QCoreApplication::quit);
    window.showCentred();
    return app.exec();
}
