#include "wrap.h"

#include <QStringList>

namespace corvane::cli {

namespace {

// Stands for a space where Qt must not break a line: then it cuts every line of a
// description at the same width, and the pieces join again without a gap.
constexpr QChar kUnbroken(0xE000);

bool wide(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6);
}

// Marks a line may not begin with, and those it may not end with.
bool closing(QChar c)
{
    return QStringView(u"，。；：、）」』”’！？%").contains(c);
}
bool opening(QChar c)
{
    return QStringView(u"（「『“‘").contains(c);
}

struct Unit {
    QString text;
    bool spaceBefore = false;
};

// The pieces a line may be broken between: words, and each wide character with the marks
// that hold to it.
QList<Unit> units(const QString &text)
{
    QList<Unit> out;
    bool space = false;
    bool joinNext = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            space = !out.isEmpty();
            joinNext = false;
            continue;
        }
        const bool w = wide(c);
        const bool onPrevious = !out.isEmpty() && !space &&
                                (joinNext || closing(c) || (!w && !wide(out.last().text.back())));
        if (onPrevious)
            out.last().text += c;
        else
            out.append({QString(c), space});
        joinNext = opening(c);
        space = false;
    }
    return out;
}

} // namespace

int columns(const QString &text)
{
    int n = 0;
    for (const QChar c : text)
        n += wide(c) ? 2 : 1;
    return n;
}

QString wrapped(const QString &text, int indent, const QString &lead)
{
    const QString margin(indent, QLatin1Char(' '));
    QStringList lines;
    QString line;
    int width = 0;
    if (!lead.isEmpty()) {
        if (columns(lead) < indent) {
            line = lead + QString(indent - columns(lead), QLatin1Char(' '));
            width = indent;
        } else {
            lines << lead;
        }
    }
    const auto start = [&] {
        if (width == 0) {
            line = margin;
            width = indent;
        }
    };
    for (const Unit &u : units(text)) {
        start();
        const bool first = width == indent;
        const int w = columns(u.text) + (!first && u.spaceBefore ? 1 : 0);
        if (!first && width + w > kHelpWidth) {
            lines << line;
            line = margin;
            width = indent;
        } else if (!first && u.spaceBefore) {
            line += QLatin1Char(' ');
        }
        line += u.text;
        width += w;
    }
    if (width > 0)
        lines << line;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString reflowed(const QString &options)
{
    const QStringList in = options.split(QLatin1Char('\n'));
    QStringList out;
    int column = 0;
    QString lead;
    QString text;
    const auto flush = [&] {
        if (!lead.isEmpty() || !text.isEmpty())
            out << wrapped(QString(text).replace(kUnbroken, QLatin1Char(' ')), column, lead)
                       .chopped(1);
        lead.clear();
        text.clear();
    };
    for (const QString &line : in) {
        const qsizetype gap =
            line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))
                ? line.indexOf(QLatin1String("  "), 2)
                : -1;
        if (gap > 0) {
            flush();
            qsizetype at = gap;
            while (at < line.size() && line[at] == QLatin1Char(' '))
                ++at;
            column = int(at);
            lead = line.left(gap);
            text = line.mid(at);
        } else if (column > 0 && line.startsWith(QString(column, QLatin1Char(' ')))) {
            text += line.mid(column);
        } else {
            flush();
            column = 0;
            out << line;
        }
    }
    flush();
    return out.join(QLatin1Char('\n'));
}

QString unbroken(QString description)
{
    // Qt drops a description's last character when it begins a line of its own.
    return description.replace(QLatin1Char(' '), kUnbroken) + kUnbroken;
}

} // namespace corvane::cli
