#include "settingsfile.h"

#include "safefile.h"

#include "modbus/number.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr int kMaxLine1 = 256;

int maxLine(int index)
{
    return index == 0 ? kMaxLine1 : kMaxLine2;
}

bool unreadable(const QByteArray &line)
{
    // Text in another encoding (UTF-16 has a NUL beside each ASCII letter) or with a mark.
    static const QByteArray marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    for (const QByteArray &mark : marks) {
        if (line.startsWith(mark))
            return true;
    }
    return std::any_of(line.begin(), line.end(), [](char ch) {
        return (uchar(ch) < 0x20 && ch != '\t') || uchar(ch) == 0x7F;
    });
}
} // namespace

QString comPath()
{
    return QDir::current().absoluteFilePath(kSettingsFile);
}

StoredSettings readSettingsFile(const QString &path)
{
    const FoundFile file = findFile(path);
    const int fd = openFound(file, O_RDONLY);
    if (fd < 0)
        return {};
    StoredSettings s;
    std::optional<QByteArray> *const lines[] = {&s.line1, &s.line2};
    int index = 0;
    QByteArray line;
    bool inLine = false;
    bool afterCr = false;
    // A file that grows while it is read is read no further than its size at the start.
    const off_t size = file.st.st_size;
    off_t pos = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    char *const buf = buffer.data();
    while (index < 2 && pos < size) {
        if (line.size() >= maxLine(index)) {
            // Holes hold no line end: skip them in a sparse file rather than read them.
            const off_t data = ::lseek(fd, pos, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break;
            if (data > pos)
                pos = data;
        }
        const ssize_t n = ::read(fd, buf, size_t(std::min<off_t>(size - pos, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        pos += n;
        for (ssize_t i = 0; i < n && index < 2; ++i) {
            const char ch = buf[i];
            if (afterCr) {
                afterCr = false;
                if (ch == '\n')
                    continue;
            }
            if (ch == '\r' || ch == '\n') {
                *lines[index++] = line;
                line.clear();
                inLine = false;
                afterCr = ch == '\r';
                continue;
            }
            inLine = true;
            if (line.size() < maxLine(index))
                line.append(ch);
        }
    }
    ::close(fd);
    if (index < 2 && inLine)
        *lines[index] = line;
    return s;
}

QString settingsText(const QByteArray &line)
{
    return QString::fromLocal8Bit(line);
}

std::optional<int> portPosition(const QString &line)
{
    const std::optional<double> value =
        modbus::readNumber(line, {.low = -32767,
                                  .high = 32767,
                                  .blanks = modbus::Blanks::SpacesBefore,
                                  .sign = true,
                                  .fraction = true,
                                  .leading = true});
    if (!value)
        return std::nullopt;
    // The default rounding mode rounds halves to even.
    return int(std::nearbyint(*value - 1));
}

QByteArray baudBytes(const QString &shown, const std::optional<QByteArray> &read)
{
    if (read && settingsText(*read) == shown)
        return *read;
    return shown.toLocal8Bit();
}

QByteArray settingsFileBytes(int portNumber, const QByteArray &baud)
{
    return QByteArray::number(portNumber) + "\r\n" + baud + "\r\n";
}

bool writeSettingsFile(const QString &path, int portNumber, const QByteArray &baud)
{
    const FoundFile file = findFile(path);
    // Opening for writing first keeps a file the user may not write to as it is.
    const int fd = openFound(file, O_WRONLY);
    if (fd < 0)
        return false;
    // What the program could not read it must not replace with what it made of it.
    const std::optional<QByteArray> line1 = readSettingsFile(path).line1;
    const bool done = !(line1 && unreadable(*line1)) &&
                      !replaceContent(file, fd, settingsFileBytes(portNumber, baud));
    ::close(fd);
    return done;
}

} // namespace corvane
