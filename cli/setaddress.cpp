// corvane set-address: the address write to the broadcast address, then a read at the new
// address to see that it took.
#include "cli/afterwrite.h"
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/optionvalues.h"
#include "cli/port.h"
#include "cli/wrap.h"
#include "link/shellword.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace corvane::cli {

namespace {

bool silent(const Poll &poll)
{
    return poll.cause() == modbus::Cause::NoReply;
}

// The write to the broadcast address, then a read at the new address to see that it took.
// Ctrl+C before the write stops with nothing written; after it, the confirmation goes on.
class AddressChange
{
public:
    AddressChange(const Invocation &in, const EndSignals &end);
    int run();

private:
    std::optional<Poll> readAt(int address, const EndSignals *stopOn = nullptr);
    std::optional<int> checkOld();
    int write();
    int confirm();
    bool stopRequested() const;
    bool lost() const { return !m_port.line().isOpen(); }
    int deviceLost(const QString &after) const { return cli::deviceLost(m_port, after); }
    void printEcho(const QString &what) const;
    QString echoText() const;
    QString nothingAnswered() const;
    QString notConfirmed() const;
    QString where(int address) const;
    QString sent() const;

    const Invocation &m_in;
    const EndSignals &m_end;
    const qint32 m_baud;
    Port m_port;
    int m_address = 0;
    Acquisition m_cycle;
    std::optional<Poll> m_echo;
    bool m_oldAnswered = false; // at --from, before the write
};

AddressChange::AddressChange(const Invocation &in, const EndSignals &end)
    : m_in(in), m_end(end), m_baud(in.bauds.first()), m_port(in.port),
      m_cycle(m_port.line(), cycleRules(), [this] { return QString::number(m_address); })
{}

int AddressChange::run()
{
    m_port.useAdapter(m_in, m_cycle);
    if (!m_port.open(m_baud, m_port.parities(m_in).first(), m_port.stopBits(m_in).first()))
        return openFailed(m_port.error());
    if (const std::optional<int> failed = checkOld())
        return *failed;
    if (stopRequested()) {
        printErr(say().stoppedBeforeWrite.str().arg(m_port.device()));
        return kNoModule;
    }
    return write();
}

int AddressChange::write()
{
    const QString address = QString::number(m_in.newAddress);
    const QString program = QStringLiteral("corvane: ");
    const AfterWrite guard(
        program + say().writeSentWaiting.str().arg(address) + QLatin1Char('\n'),
        program + say().writeSentStopped.str().arg(address, sent()) + QLatin1Char('\n'), kNoModule);
    // A signal that reached the program's own handling just before the guard.
    const QMetaObject::Connection early =
        QObject::connect(&m_end, &EndSignals::endRequested, [] { AfterWrite::signalled(); });
    const auto disconnect = qScopeGuard([&early] { QObject::disconnect(early); });
    const std::optional<Poll> echo =
        exchange(m_cycle, [this, &address] { m_cycle.writeAddress(address); });
    if (!echo) // refused: the line was gone before the write
        return deviceLost(say().nothingWritten.str());
    if (lost())
        return deviceLost(notConfirmed());
    m_echo = echo;
    // What silence means is known only after the read at the new address.
    if (!silent(*echo))
        printEcho(echoText());
    pauseFor(silentInterval(m_baud, m_port.line().bitsPerCharacter()));
    return confirm();
}

void AddressChange::printEcho(const QString &what) const
{
    printOut(say().sentToBroadcast.str().arg(m_in.newAddress).arg(what) + QLatin1Char('\n'));
}

QString AddressChange::echoText() const
{
    if (m_echo->check.good())
        return say().echoedIt.str();
    return causeLine(*m_echo, m_port.context());
}

// Neither the write nor the read after it had an answer: the line, the baud rate or the
// wiring is as likely as the module.
QString AddressChange::nothingAnswered() const
{
    return say().nothingAnswered.str().arg(m_baud).arg(shellWord(m_port.device()));
}

int AddressChange::confirm()
{
    const std::optional<Poll> confirm = readAt(m_in.newAddress);
    if (!confirm || lost())
        return deviceLost(notConfirmed());
    const bool noEcho = silent(*m_echo);
    if (!confirm->check.good()) {
        if (noEcho)
            printEcho(say().noEcho.str());
        QString why = causeLine(*confirm, m_port.context());
        if (noEcho && m_oldAnswered)
            why += say().answeredBefore.str().arg(*m_in.oldAddress);
        else if (noEcho && silent(*confirm))
            why += nothingAnswered();
        printErr(say().notConfirmedPrefix.str() + why);
        return kNoModule;
    }
    // The module is there: its silence was the standard's.
    if (noEcho)
        printEcho(say().noEchoStandard.str());
    printOut(say().confirmed.str().arg(where(m_in.newAddress), readingsText(*confirm)) +
             QLatin1Char('\n'));
    return kSuccess;
}

std::optional<Poll> AddressChange::readAt(int address, const EndSignals *stopOn)
{
    m_address = address;
    return exchange(
        m_cycle, [this] { m_cycle.tick(); }, stopOn);
}

// With --from: the status to end with when no module answers at the old address, or the
// user stopped.
std::optional<int> AddressChange::checkOld()
{
    if (!m_in.oldAddress)
        return std::nullopt;
    const std::optional<Poll> old = readAt(*m_in.oldAddress, &m_end);
    if (stopRequested())
        return std::nullopt;
    if (!old || lost())
        return deviceLost(say().nothingWritten.str());
    if (!old->check.good()) {
        printErr(
            say().fromFailed.str().arg(*m_in.oldAddress).arg(causeLine(*old, m_port.context())));
        return kNoModule;
    }
    m_oldAnswered = true;
    pauseFor(silentInterval(m_baud, m_port.line().bitsPerCharacter()));
    return std::nullopt;
}

// Whether Ctrl+C or SIGTERM came, also while the program did not listen.
bool AddressChange::stopRequested() const
{
    QCoreApplication::processEvents();
    return m_end.requested();
}

QString AddressChange::notConfirmed() const
{
    return say().notConfirmedAfter.str().arg(m_in.newAddress);
}

QString AddressChange::where(int address) const
{
    return say().whereAt.str().arg(address).arg(m_port.device()).arg(m_baud);
}

// The line and the request, for a report that cannot wait for the request to be made.
QString AddressChange::sent() const
{
    return say()
        .sentOn.str()
        .arg(m_port.device())
        .arg(m_baud)
        .arg(modbus::hexText(meter::writeAddressRequest(quint8(m_in.newAddress))).trimmed());
}

} // namespace

int setAddress(const Invocation &in, const EndSignals &end)
{
    const int status = AddressChange(in, end).run();
    return outputFailed() ? kUsageOrPort : status;
}

void declareSetAddress(QCommandLineParser &parser)
{
    parser.addOptions({baudOption(), option("from", say().optionFrom.str(), "OLD")});
    parser.addPositionalArgument(QStringLiteral("NEW"),
                                 unbroken(say().argumentNew.str().arg(kHighestAddress)));
}

QString parseSetAddress(Invocation &in, const QCommandLineParser &p)
{
    const QStringList words = p.positionalArguments();
    if (words.isEmpty())
        return say().needsNew.str();
    const std::optional<int> a = number(words.first(), kFirstAddress, kHighestAddress);
    if (!a)
        return notA("NEW", words.first(), addressWords());
    in.newAddress = *a;
    if (QString why = readBaud(in, p); !why.isEmpty())
        return why;
    if (p.isSet(QStringLiteral("from"))) {
        const QString value = p.value(QStringLiteral("from"));
        in.oldAddress = number(value, kFirstAddress, kHighestAddress);
        if (!in.oldAddress)
            return notA("--from", value, addressWords());
    }
    return {};
}

} // namespace corvane::cli
