// The address change of the command-line tool, and the choice of command.
#include "commands.h"

#include "cli/exchange.h"
#include "cli/port.h"

namespace corvane::cli {

namespace {

QString echoText(const Poll &echo)
{
    if (echo.check.good())
        return QStringLiteral("the module echoed it");
    if (echo.cause() == modbus::Cause::NoReply)
        return QStringLiteral("no echo, as a module that keeps to the Modbus standard stays "
                              "silent after a broadcast");
    return causeText(echo);
}

// The write to the broadcast address, then a read at the new address to see that it took.
class AddressChange
{
public:
    explicit AddressChange(const Invocation &in);
    int run();

private:
    std::optional<Poll> readAt(int address);
    std::optional<int> checkOld();
    QString where(int address) const;

    const Invocation &m_in;
    const qint32 m_baud;
    Port m_port;
    int m_address = 0;
    Acquisition m_cycle;
};

AddressChange::AddressChange(const Invocation &in)
    : m_in(in), m_baud(in.bauds.first()), m_port(in.port),
      m_cycle(m_port.line(), cycleRules(), [this] { return QString::number(m_address); })
{}

int AddressChange::run()
{
    if (!m_port.open(m_baud))
        return openFailed(m_port.error());
    if (const std::optional<int> failed = checkOld())
        return *failed;
    const std::optional<Poll> echo =
        exchange(m_cycle, [this] { m_cycle.writeAddress(QString::number(m_in.newAddress)); });
    if (!echo)
        return deviceLost(m_port);
    printOut(QStringLiteral("address %1 sent to the broadcast address: %2\n")
                 .arg(m_in.newAddress)
                 .arg(echoText(*echo)));
    pauseFor(silentInterval(m_baud));
    const std::optional<Poll> confirm = readAt(m_in.newAddress);
    if (!confirm)
        return deviceLost(m_port);
    if (!confirm->check.good()) {
        printErr(QStringLiteral("not confirmed: no module answers at %1: %2")
                     .arg(where(m_in.newAddress), causeText(*confirm)));
        return kNoModule;
    }
    printOut(QStringLiteral("confirmed: the module answers at %1: %2\n")
                 .arg(where(m_in.newAddress), readingsText(withReadings(*confirm))));
    return kSuccess;
}

std::optional<Poll> AddressChange::readAt(int address)
{
    m_address = address;
    return exchange(m_cycle, [this] { m_cycle.tick(); });
}

// With --from: the status to end with when no module answers at the old address.
std::optional<int> AddressChange::checkOld()
{
    if (!m_in.oldAddress)
        return std::nullopt;
    const std::optional<Poll> old = readAt(*m_in.oldAddress);
    if (!old)
        return deviceLost(m_port);
    if (!old->check.good()) {
        printErr(QStringLiteral("no module answers at %1: %2; nothing was written")
                     .arg(where(*m_in.oldAddress), causeText(*old)));
        return kNoModule;
    }
    pauseFor(silentInterval(m_baud));
    return std::nullopt;
}

QString AddressChange::where(int address) const
{
    return QStringLiteral("address %1 on %2 at %3 baud")
        .arg(address)
        .arg(m_port.device())
        .arg(m_baud);
}

} // namespace

int setAddress(const Invocation &in)
{
    return AddressChange(in).run();
}

int run(const Invocation &in, const EndSignals &end)
{
    switch (in.command) {
    case Command::Scan:
        return scan(in, end);
    case Command::Read:
        return read(in, end);
    case Command::SetAddress:
        break;
    }
    return setAddress(in);
}

} // namespace corvane::cli
