// A file the monitor writes, whole or not at all: the line settings, a saved log, a report.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane::monitor {

// Makes the file or replaces its content, with its folder made first; the reason when not.
std::optional<QString> writeWhole(const QString &path, const QByteArray &bytes);

} // namespace corvane::monitor
