/*
 * Tells from the arguments and the environment whether Qt would find a display for its platform
 * plugin, so that a program can end with a message of its own. The -platform argument goes before
 * QT_QPA_PLATFORM, and with neither, either display variable will do.
 */
#include "display.h"

#include "app/standarderror.h"
#include "link/runtimefolder.h"
#include "text/edition.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// The value after Qt's option -name (or --name), as QGuiApplication reads it.
QString qtOption(const QStringList &arguments, const QString &name)
{
    // Starts after the program's name and stops one short of the end, so an option without a value
    // is not found.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        QString argument = arguments[i];
        if (argument.startsWith(QLatin1String("--")))
            argument.remove(0, 1);
        if (argument == QLatin1Char('-') + name)
            return arguments[i + 1];
    }
    return {};
}

bool platformUsable(const QString &entry, const DisplayEnvironment &env, bool displayOption)
{
    // A plugin's own options follow a colon: "offscreen:size=800x600" is judged as "offscreen".
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    // The -display option names an X display, so it stands in for DISPLAY but not for
    // WAYLAND_DISPLAY.
    if (name == QLatin1String("xcb"))
        return !env.display.isEmpty() || displayOption;
    if (name.startsWith(QLatin1String("wayland")))
        return !env.waylandDisplay.isEmpty();
    // offscreen, minimal, vnc, linuxfb, eglfs...: no display server; an unknown name is
    // Qt's to report.
    return true;
}

} // namespace

DisplayEnvironment displayEnvironment()
{
    return {qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("QT_QPA_PLATFORM")};
}

bool hasDisplay(const QStringList &arguments, const DisplayEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const bool displayOption = !qtOption(arguments, QStringLiteral("display")).isEmpty();
    QString platforms = qtOption(arguments, QStringLiteral("platform"));
    if (platforms.isEmpty())
        platforms = environment.platform;
    if (platforms.trimmed().isEmpty())
        return !environment.display.isEmpty() || !environment.waylandDisplay.isEmpty() ||
               displayOption;
    const QStringList entries = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One usable entry is enough: "wayland;xcb" with only DISPLAY set passes by its second.
    return std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        return platformUsable(entry, environment, displayOption);
    });
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return true;
#endif
}

bool readyForWindow(const QStringList &arguments, const Edition &edition)
{
    if (!hasDisplay(arguments, displayEnvironment())) {
        printErr(edition.program, edition.text.noDisplay.str());
        return false;
    }
    provideRuntimeFolder();
    return true;
}

} // namespace corvane
