#include "optiontexts.h"

#include "text/edition.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace corvane {

QString optionError(const QCommandLineParser &parser, const Texts &w)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1)
        return w.optionUnknown.str().arg(unknown.constFirst());
    if (unknown.size() > 1)
        return w.optionsUnknown.str().arg(unknown.join(w.countSeparator.str()));
    // Qt has no call that tells these two apart, only its words.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString error = parser.errorText();
    if (const QRegularExpressionMatch m = missing.match(error); m.hasMatch())
        return w.optionMissingValue.str().arg(m.captured(1));
    if (const QRegularExpressionMatch m = unexpected.match(error); m.hasMatch())
        return w.optionUnexpectedValue.str().arg(m.captured(1));
    return error;
}

QString usageText(const QCommandLineParser &parser, const QString &program, const Texts &w)
{
    // The name Qt puts in the first line depends on whether an application object exists.
    QString usage = parser.helpText();
    usage.replace(0, usage.indexOf(QLatin1Char('\n')), w.usage.str().arg(program));
    usage.replace(QStringLiteral("\nOptions:\n"),
                  QLatin1Char('\n') + w.optionsHeading.str() + QLatin1Char('\n'));
    return usage;
}

} // namespace corvane
