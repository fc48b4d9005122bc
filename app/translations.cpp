/*
 * Loads Qt's qtbase translation from Qt's translations folder and installs it on the application
 * object, which has to exist by then.
 */
#include "translations.h"

#include "text/edition.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvane {

QTranslator *installQtTranslation(const Edition &edition)
{
    if (!edition.qtLanguage)
        return nullptr;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(edition.qtLanguage),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Ownership passes to the application only usefully after a load, so a failed one goes at
        // once.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace corvane
