// The simulator's master and tap from its command line: --tap, --interval, --faults, --pieces.
#pragma once

#include "bus.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace corvane::sim {

struct TapOptions {
    QCommandLineOption tap, interval, faults, pieces;
};
TapOptions addTapOptions(QCommandLineParser &parser);

// A master polls the modules of bus on a tap at line's settings, a thousand exchanges at a
// time, until the program ends; the tap's device is printed. 2 when an option does not
// read, said on standard error.
int playTap(QCoreApplication &app, const QCommandLineParser &parser, const TapOptions &o,
            ModuleBus &bus, const std::vector<int> &addresses, const LineSettings &line);

} // namespace corvane::sim
