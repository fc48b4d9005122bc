#pragma once

#include "acquisition/acquisition.h"

#include <QFile>

namespace corvane {

// One CSV line (RFC 4180) a request, appended and flushed when its poll ends, so a
// program that is killed loses at most the poll in progress.
class TrafficLog
{
public:
    static const char *const kHeader;

    // Appends to path, with the header when the file is new or empty; false with a reason.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    // False when the line could not be written; the reason is reported once on stderr.
    bool write(const Poll &poll);

    static QString line(const Poll &poll);

private:
    QFile m_file;
    bool m_failed = false;
};

} // namespace corvane
