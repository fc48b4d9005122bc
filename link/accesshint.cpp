/*
 * Turns a refused device into advice, judged from the device's mode, owner and group and from what
 * the system says of the process and its user. accessHint on a path gathers those facts and hands
 * them to the overload that decides without asking the system; permissionHint then puts the
 * decision into words. The command to remove a file is built here too, with sudo where the
 * folder's rights call for it.
 */
#include "accesshint.h"

#include "link/shellword.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {

// A group without both read and write makes membership useless, so the mode is judged first: 0600
// gives OwnerOnly whatever the groups. With 0660, a listed user whose process lacks the group gets
// NewLogin, an unlisted one JoinGroup.
AccessHint accessHint(mode_t mode, const QString &owner, const GroupStanding &s)
{
    using Kind = AccessHint::Kind;
    const bool groupMay = (mode & S_IRGRP) && (mode & S_IWGRP);
    if (!groupMay)
        return {Kind::OwnerOnly, s.user, s.group, owner};
    if (s.processHasGroup)
        return {};
    return {s.userListed ? Kind::NewLogin : Kind::JoinGroup, s.user, s.group, owner};
}

QString permissionHint(const AccessHint &h)
{
    switch (h.kind) {
    case AccessHint::Kind::None:
        break;
    case AccessHint::Kind::OwnerOnly:
        return QStringLiteral(" (only its owner %1 may use it)").arg(h.owner);
    case AccessHint::Kind::NewLogin:
        return QStringLiteral(" (%1 is in group %2, but this session predates the group change: "
                              "log out and in)")
            .arg(h.user, h.group);
    case AccessHint::Kind::JoinGroup:
        return QStringLiteral(" (add yourself to group %1: sudo usermod -aG %1 %2, then log out "
                              "and in)")
            .arg(shellWord(h.group), shellWord(h.user));
    }
    return {};
}

QString permissionHint(mode_t mode, const QString &owner, const GroupStanding &standing)
{
    return permissionHint(accessHint(mode, owner, standing));
}

QString permissionHint(const QString &path)
{
    return permissionHint(accessHint(path));
}

#ifdef Q_OS_UNIX
namespace {

// Whether this process may unlink the file at path.
bool mayRemove(const QString &path)
{
    // Unlinking changes the folder, not the file, so write and search rights on the folder decide,
    // not the file's mode.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat dir, file;
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::stat(folder.constData(), &dir) != 0 ||
        ::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return false;
    const uid_t me = ::geteuid();
    // The sticky bit narrows this to root, the file's owner and the folder's owner.
    return !(dir.st_mode & S_ISVTX) || me == 0 || file.st_uid == me || dir.st_uid == me;
}

bool processHas(gid_t gid)
{
    // getgroups may leave out the effective group, so it is compared on its own.
    if (::getegid() == gid || ::getgid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = std::max(::getgroups(n, groups.data()), 0);
    return std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// As a new login would have it: the user's own group and the groups that list them.
bool userListedIn(const passwd *pw, gid_t gid)
{
    if (!pw)
        return false;
    if (pw->pw_gid == gid)
        return true;
    int n = 32;
    std::vector<gid_t> groups;
    // A list too short makes the call fail and leave the needed count in n, so 40 groups fail at
    // 32 and fit on the second try.
    for (int tries = 0; tries < 4; ++tries) {
        groups.resize(static_cast<size_t>(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<size_t>(n));
            return std::find(groups.begin(), groups.end(), gid) != groups.end();
        }
    }
    return false;
}

} // namespace

AccessHint accessHint(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const passwd *pw = ::getpwuid(::getuid());
    GroupStanding s;
    s.user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
    const group *g = ::getgrgid(st.st_gid);
    s.group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    s.processHasGroup = processHas(st.st_gid);
    s.userListed = userListedIn(pw, st.st_gid);
    // getpwuid may reuse its static record, so this comes after the last use of pw; earlier, it
    // could turn the user's name into the owner's.
    const passwd *ownerEntry = ::getpwuid(st.st_uid);
    const QString owner =
        ownerEntry ? QString::fromLocal8Bit(ownerEntry->pw_name) : QString::number(st.st_uid);
    return accessHint(st.st_mode, owner, s);
}

QString removeCommand(const QString &path)
{
    return (mayRemove(path) ? QString() : QStringLiteral("sudo ")) + QStringLiteral("rm ") +
           shellWord(path);
}
#else
AccessHint accessHint(const QString &)
{
    return {};
}

QString removeCommand(const QString &path)
{
    return QStringLiteral("rm ") + shellWord(path);
}
#endif

} // namespace corvane
