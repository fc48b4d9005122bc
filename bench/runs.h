// The runs: each edition's window against the simulated module, offscreen and on the
// desktop, and mbpoll beside them.
#pragma once

#include "desktop.h"
#include "figures.h"

#include <QTemporaryDir>

namespace corvane::sim {
class SimulatedModule;
}

namespace corvane::bench {

class Bench
{
public:
    explicit Bench(const Options &o);

    // desktop: nullptr, or one with a problem, for the offscreen runs alone.
    EditionResult edition(const QString &e, double nominal, const Desktop *desktop);
    PeerResult mbpoll(int interval);
    // The offscreen poll run again, the module reached through ser2net on loopback.
    Run throughSerialServer(const QString &e, double nominal);

private:
    void startup(const QString &e, EditionResult &r);
    QProcessEnvironment env(const Display &d, const sim::SimulatedModule &sim) const;
    Run run(const QString &e, double nominal, const Display &d, const QList<qint64> &ours,
            qint64 server);
    void polling(const QString &e, EditionResult &r, const Display &d);

    Options m_o;
    QTemporaryDir m_dir;
};

} // namespace corvane::bench
