/*
 * Simulates a line shared by several modules: a request is handed to every module, and the replies
 * that are not empty are collected in the bus's order. A mode list parsed from text is applied to
 * the modules separately, through setModes.
 */
#include "bus.h"

#include "modbus/number.h"

#include <QStringList>

namespace corvane::sim {

namespace {
constexpr double kPhaseStep = 0.9; // between neighbours' drift, so no two read alike
} // namespace

std::optional<ModeList> parseModeList(const QString &text)
{
    ModeList list;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList sides = part.trimmed().split(QLatin1Char('='));
        // A part without "=" has one side, so last() is the mode in both forms. Later parts
        // override earlier ones: "late,5=silent,5=late" leaves 5 late.
        const std::optional<Mode> mode = modeFromName(sides.last().trimmed());
        if (!mode || sides.size() > 2)
            return std::nullopt;
        if (sides.size() == 1) {
            list.all = *mode;
            continue;
        }
        const std::optional<int> address = modbus::readWhole<int>(
            sides.first(), {.low = 1, .high = meter::kHighestAddress, .sign = true});
        if (!address)
            return std::nullopt;
        list.byAddress[*address] = *mode;
    }
    return list;
}

ModuleBus::ModuleBus(const std::vector<int> &addresses)
{
    m_modules.reserve(addresses.size());
    for (int a : addresses) {
        ModuleCore m;
        m.address = quint8(a);
        // The count so far is the module's index: phases 0, 0.9, 1.8 and so on.
        m.phase = kPhaseStep * double(m_modules.size());
        m.drift();
        m_modules.push_back(m);
    }
}

ModuleCore *ModuleBus::module(int address)
{
    for (ModuleCore &m : m_modules) {
        if (m.address == address)
            return &m;
    }
    return nullptr;
}

void ModuleBus::setModes(const ModeList &modes)
{
    for (ModuleCore &m : m_modules) {
        // Addresses in the list that no module has are passed over silently.
        const auto it = modes.byAddress.find(m.address);
        m.mode = it == modes.byAddress.end() ? modes.all : it->second;
    }
}

std::vector<ModuleBus::Answer> ModuleBus::answers(const QByteArray &request)
{
    // The loop goes on after a reply, as a broadcast must reach the rest. The pointers lead into
    // m_modules and hold only while that vector is not resized.
    std::vector<Answer> all;
    for (ModuleCore &m : m_modules) {
        const QByteArray reply = m.handle(request);
        if (!reply.isEmpty())
            all.push_back({reply, &m});
    }
    return all;
}

ModuleBus::Answer ModuleBus::handle(const QByteArray &request)
{
    const std::vector<Answer> all = answers(request);
    return all.empty() ? Answer{} : all.front();
}

} // namespace corvane::sim
