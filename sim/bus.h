// Several simulated modules on one line, each at its own address and way of answering.
#pragma once

#include "module.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace corvane::sim {

// How each module of a bus answers: one mode for all, and others for some addresses, as
// "--mode 5=silent,7=bad-crc" or "--mode late".
struct ModeList {
    Mode all = Mode::Normal;
    std::map<int, Mode> byAddress;
};
std::optional<ModeList> parseModeList(const QString &text);

// Several modules on one line, each at its own address with its own readings and its own
// way of answering: every request reaches them all, and the one it names answers, on its
// own timing (two that answer at once talk over each other: SimulatedModule).
class ModuleBus
{
public:
    // One module an address; their readings drift apart.
    explicit ModuleBus(const std::vector<int> &addresses);

    std::vector<ModuleCore> &modules() { return m_modules; }
    // The module at an address; null when there is none.
    ModuleCore *module(int address);
    void setModes(const ModeList &modes);

    struct Answer {
        QByteArray reply;               // empty: nobody answers
        const ModuleCore *by = nullptr; // the module that answers
    };
    // Every module that answers, in the bus's order; a broadcast write is applied by all.
    std::vector<Answer> answers(const QByteArray &request);
    // The first of them.
    Answer handle(const QByteArray &request);

private:
    std::vector<ModuleCore> m_modules;
};

} // namespace corvane::sim
