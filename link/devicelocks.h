// Who else holds a serial device (UUCP lock files, flock(2) and /proc/locks), and why this
// user may not open it.
#pragma once

#include "link/linkerror.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The UUCP lock file name of a device as QSerialPort makes it: "LCK..ttyUSB0" for
// /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString uucpLockName(const QString &device);
// Where lock files are looked for; empty: /var/lock. Tests give a folder of their own.
void setLockDirectory(const QString &folder);
// The PID a lock file names: ten characters and a newline (minicom, screen, the lock
// libraries), the first line of QLockFile's form, or a 4-byte binary int; 0 for none.
qint64 lockFilePid(const QByteArray &content);

qint64 ownPid();

// What the lock files of a device say: the live process other than ignore that holds it
// (0: none), or the device busy for a file in a lock's place that is none. A lock of a
// process that is gone is removed.
LinkResult<qint64> lockFileHolder(const QString &path, qint64 ignore);
// The live process that holds an flock on the device, from /proc/locks; 0 if none is known.
qint64 flockHolder(const QString &path);

// An flock on the device, held while it lives.
class DeviceLock
{
public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // False when another process holds one; true also when the device cannot be opened, as
    // opening the port says why.
    bool take(const QString &path);
    void release();

private:
    int m_fd = -1;
};

// Whether the device is not there at all.
bool deviceMissing(const QString &path);
// Why the user may not use the device: the system's reason and what to do about it, as
// permissionHint() words it; none when they may.
std::optional<LinkError> accessRefusal(const QString &path);

} // namespace corvane
