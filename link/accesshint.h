// What to do when the system refuses a device: the group that may use it, or a new login.
#pragma once

#include <QString>
#include <sys/types.h>

namespace corvane {

// How the process and its user stand to the group that owns a device.
struct GroupStanding {
    QString user;
    QString group;
    bool processHasGroup = false; // its own group or one of its supplementary groups
    bool userListed = false;      // the group database gives the user that group
};

// What to do about a device of that mode the process may not open: join the group that may
// use it, or log in again when the session is older than the user's membership; nothing
// helps when only its owner may; none when the mode does not explain the refusal.
struct AccessHint {
    enum class Kind { None, JoinGroup, NewLogin, OwnerOnly };
    Kind kind = Kind::None;
    QString user;
    QString group; // JoinGroup, NewLogin
    QString owner; // OwnerOnly
};
AccessHint accessHint(mode_t mode, const QString &owner, const GroupStanding &standing);
// The same, for a device path, as the system sees this process and its user.
AccessHint accessHint(const QString &path);

// The hint in English, as the words after the system's reason: " (add yourself to group
// dialout: ...)"; empty for none.
QString permissionHint(const AccessHint &hint);
QString permissionHint(mode_t mode, const QString &owner, const GroupStanding &standing);
QString permissionHint(const QString &path);

// The command that removes the file at path: "rm PATH", with sudo in front where this user
// may not remove it (a folder not writable, or another user's file in a sticky folder).
QString removeCommand(const QString &path);

} // namespace corvane
