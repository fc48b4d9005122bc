// The report: the runs' figures against their targets, as Markdown tables.
#pragma once

#include "figures.h"

namespace corvane::bench {

// What the report says of the machine around the runs.
struct Context {
    QString loadStart, loadEnd, desktop;
    double load1Start = 0, load1End = 0;
};

QString report(const QList<EditionResult> &editions, const QList<PeerResult> &peers,
               const Options &o, const Context &c);

// The window through ser2net beside the same window on the pseudo-terminal.
QString serialServerTable(const Run &pty, const Run &server);

} // namespace corvane::bench
