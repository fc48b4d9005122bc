// The settings file com.txt: its two lines read at start-up and written back at closing.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The most of line 2, the baud text, that is read and written back.
constexpr int kMaxLine2 = 64 * 1024;

// The two remembered lines of the settings file, as far as the file has them, as the bytes
// read (line end removed; line 1 cut at 256 bytes, line 2 at kMaxLine2).
struct StoredSettings {
    std::optional<QByteArray> line1; // port number text
    std::optional<QByteArray> line2; // baud text
};

inline const QString kSettingsFile = QStringLiteral("com.txt");
// The settings file of a window started in the working folder, with its whole path.
QString comPath();

// Only a regular file is read, through symbolic links that belong to the user running the
// program; anything else counts as missing. Reading stops at the end of line 2, keeping at
// most the bytes above of a line, so a huge file costs little and a special file cannot block.
// A line ends at LF, CR LF or a CR alone.
StoredSettings readSettingsFile(const QString &path);

QString settingsText(const QByteArray &line);

// The port-list position for a line 1: the number it starts with (blanks skipped, anything
// after it ignored, 0 when there is none) less one, rounded half to even; -1 selects no
// entry. Returns nullopt when the number does not fit a port number at all.
std::optional<int> portPosition(const QString &line);

// The bytes to write for the baud text shown: the bytes read while the text is theirs, so
// text that is not valid in the local encoding goes back unchanged.
QByteArray baudBytes(const QString &shown, const std::optional<QByteArray> &read);

QByteArray settingsFileBytes(int portNumber, const QByteArray &baud);

// Replaces the content of an existing regular file (for a followed link, its target) with
// the whole new content, synced before it takes the old one's place, or leaves it as it
// was; never creates one. A file whose line 1 is not text (a NUL, another control
// character, a byte-order mark) is left as it was.
bool writeSettingsFile(const QString &path, int portNumber, const QByteArray &baud);

} // namespace corvane
