// What the runs are asked to do and what they measured: the figures the report shows.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <cmath>

namespace corvane::bench {

// How long each run lasts, and the program that drives the window.
struct Options {
    int pollRequests = 180;
    int sweepPerStep = 6;
    int idleSeconds = 60;
    int soakSeconds = 600;
    int startups = 10;
    bool xcbOnly = false;
    QString helper;
};

// The interval between requests as the module saw them arrive.
struct Cadence {
    double meanMs = NAN, p99DeviationMs = NAN;
    int requests = 0;
};

// One edition's window in one display.
struct Run {
    QString edition, display;
    bool xcb = false;
    double nominal = 0;
    QString bridge; // "yes", "no" or "" when the window did not say
    Cadence poll;
    double cpuPollPerMin = NAN, cpuPerPollMs = NAN, cpuIdlePerMin = NAN;
    double serverPerMin = NAN, othersPoll = NAN, othersIdle = NAN;
    double peakMb = NAN;
};

struct EditionResult {
    QString name;
    double nominal = 0;
    Run offscreen;
    QList<Run> xcb;
    double wireMedianMs = NAN, wireP99Ms = NAN;
    double growthMb = NAN, soakMinutes = 0, soakPeakMb = NAN;
    double startupMedianMs = NAN;
    QList<QPair<int, QPair<int, int>>> sweep; // delay, good, total
    int latestAlwaysGood = -1, earliestAlwaysBad = -1;

    const Run *xcbRun(bool bridge) const
    {
        for (const Run &r : xcb) {
            if (r.display.endsWith(bridge ? QLatin1String("on") : QLatin1String("off")))
                return &r;
        }
        return nullptr;
    }
    double peakMb() const
    {
        // A run not made has no figure; it must not hide the others.
        double peak = NAN;
        const auto take = [&peak](double mb) {
            if (!std::isnan(mb) && !(mb <= peak))
                peak = mb;
        };
        take(offscreen.peakMb);
        take(soakPeakMb);
        for (const Run &r : xcb)
            take(r.peakMb);
        return peak;
    }
};

struct PeerResult {
    int interval = 0;
    Cadence poll;
    double cpuPerMin = NAN, cpuPerPollMs = NAN, others = NAN;
    bool ran = false;
};

} // namespace corvane::bench
