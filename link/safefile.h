// Reading and replacing a small file without following another user's links or waiting on a FIFO.
#pragma once

#include "link/linkerror.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace corvane {

// What a name leads to, following only symbolic links that belong to the user running the
// program: a link planted by someone else must not steer where the program reads or writes.
struct FoundFile {
    enum class Kind { Regular, Missing, NotRegular, OthersLink, Error };
    Kind kind = Kind::Error;
    QByteArray path; // the last name reached: the file, or where a missing one would be
    struct stat st {
    };
    bool throughLink = false;
    int error = 0; // the system's error number, for Error

    // Why it cannot be used, such as "not a regular file"; empty for a regular file.
    QString reason() const;
};

FoundFile findFile(const QString &name);

// Opens a regular file found, provided it is still that file: a FIFO or a device swapped in
// meanwhile is neither waited for nor used. -1 with errno set otherwise.
int openFound(const FoundFile &file, int flags);

// Reads at most limit bytes from fd, from its start; nullopt on a read error.
std::optional<QByteArray> readAtMost(int fd, qint64 limit);

// Replaces the content of the regular file found, open for writing as fd, with bytes,
// whole or not at all: a new file beside it with the old one's mode and owner, synced and
// renamed over it; where none can be made there, the file itself once room for all of it
// is reserved. None when done, else the system's reason.
std::optional<LinkError> replaceContent(const FoundFile &file, int fd, const QByteArray &bytes);

// Makes the missing file found, whole or not at all; an error also when one appeared
// meanwhile.
std::optional<LinkError> createWhole(const FoundFile &file, const QByteArray &bytes);

// The calls that make a written file last, so that a test can watch their order.
struct FileSyncCalls {
    std::function<int(int fd)> fsync;
    std::function<int(const char *from, const char *to)> rename;
};
// null: the system's own.
void setFileSyncCalls(const FileSyncCalls *calls);

} // namespace corvane
