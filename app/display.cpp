// Whether the window programs can reach a window system, told before QApplication exists.
#include "display.h"

#include "app/standarderror.h"
#include "text/edition.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The value after Qt's option -name (or --name), as QGuiApplication reads it.
QString qtOption(const QStringList &arguments, const QString &name)
{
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
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    if (name == QLatin1String("xcb"))
        return !env.display.isEmpty() || displayOption;
    if (name.startsWith(QLatin1String("wayland")))
        return !env.waylandDisplay.isEmpty();
    // offscreen, minimal, vnc, linuxfb, eglfs...: no display server; an unknown name is
    // Qt's to report.
    return true;
}

// A folder at path that is this user's alone, made if missing.
bool privateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                      ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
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
    return std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        return platformUsable(entry, environment, displayOption);
    });
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return true;
#endif
}

QString provideRuntimeFolder()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return qEnvironmentVariable("XDG_RUNTIME_DIR");
    const uid_t uid = ::geteuid();
    const passwd *user = ::getpwuid(uid);
    const QString name = user ? QFile::decodeName(user->pw_name) : QString::number(uid);
    QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/runtime-") + name);
    if (!privateFolder(path)) {
        // Taken by another user, or not a plain folder: one of our own beside it.
        path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/corvane-runtime-XXXXXX"));
        if (!::mkdtemp(path.data()))
            return {};
    }
    qputenv("XDG_RUNTIME_DIR", path);
    return QFile::decodeName(path);
#else
    return {};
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
