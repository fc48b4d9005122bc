/*
 * Builds the settings folder's path from the environment or the home folder, without creating it.
 */
#include "configfolder.h"

#include <QDir>

namespace corvane {

QString configFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/corvane");
}

} // namespace corvane
