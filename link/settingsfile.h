#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The two remembered lines of the settings file, as far as the file has them.
struct StoredSettings {
    std::optional<QString> line1; // port number text
    std::optional<QString> line2; // baud text
};

inline const QString kSettingsFile = QStringLiteral("com.txt");

// Reads only the head of the file: a missing, unreadable or huge file costs nothing.
StoredSettings readSettingsFile(const QString &path);

// The number a line starts with, blanks skipped, rounded half to even; 0 when there is none.
// Returns nullopt when the number does not fit a port number at all.
std::optional<int> leadingNumber(const QString &line);

QByteArray settingsFileBytes(int portNumber, const QString &baud);

// Replaces the content of an existing file; never creates one.
bool writeSettingsFile(const QString &path, int portNumber, const QString &baud);

} // namespace corvane
