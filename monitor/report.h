// The report handed over after commissioning: date, program version, line settings, the
// table with each address's counts and reply times, each module's chart and the user's
// note, as a PDF in the window's language.
#pragma once

#include "monitor/linesetup.h"
#include "monitor/moduletable.h"
#include "plot/logreader.h"

#include <QDateTime>
#include <map>

namespace corvane::monitor {

struct ReportInput {
    const MonitorTexts &texts;
    Language language;
    LineSetup setup;
    const ModuleTable &table;
    const std::map<int, plot::LogReader> &logs;
    QString note;
    QDateTime when;
};

// The report as HTML, its charts named chartN for module N; and the PDF of it.
QString reportHtml(const ReportInput &in);
QByteArray reportPdf(const ReportInput &in);

} // namespace corvane::monitor
