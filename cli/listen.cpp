// corvane listen: a bus another master drives, heard without a byte sent, one line an exchange.
#include "acquisition/buslistener.h"
#include "acquisition/capture.h"
#include "acquisition/context.h"
#include "acquisition/ratefinder.h"
#include "acquisition/trafficlog.h"
#include "cli/commands.h"
#include "cli/exchange.h"
#include "cli/listentexts.h"
#include "cli/optionvalues.h"
#include "cli/port.h"
#include "link/latencytimer.h"
#include "modbus/addresslist.h"
#include "modbus/linetime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <climits>

namespace corvane::cli {

namespace {

// The value function 05 carries to switch a coil on; askText words any other value as off.
constexpr quint16 kCoilOn = 0xFF00;

QString arg(const char *text)
{
    return QString::fromUtf8(text);
}

QString valuesText(const std::vector<quint16> &values)
{
    QStringList parts;
    for (quint16 v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

// What a request asked, with the values its reply carried.
QString askText(const Heard &h, const ListenTexts &t)
{
    const QByteArray &q = h.poll.request;
    const quint16 first = modbus::requestFirst(q);
    // Both ends are included: a first of 10 and a count of 4 read as 10-13.
    const int last = first + modbus::requestCount(q) - 1;
    // Bytes 4 and 5, high byte first, hold the value of a single write (05 and 06); a shorter
    // request gives 0 instead of reading past its end.
    const quint16 value = q.size() >= 6 ? quint16(quint8(q[4]) << 8 | quint8(q[5])) : 0;
    switch (q.size() >= 2 ? quint8(q[1]) : 0) {
    case 0x01:
        return arg(t.readCoils).arg(first).arg(last).arg(valuesText(h.values));
    case 0x02:
        return arg(t.readInputs).arg(first).arg(last).arg(valuesText(h.values));
    case 0x03:
        return arg(t.readHolding).arg(first).arg(last).arg(valuesText(h.values));
    case 0x04:
        return arg(t.readInput).arg(first).arg(last).arg(valuesText(h.values));
    case 0x05:
        return arg(t.writeCoil).arg(first).arg(arg(value == kCoilOn ? t.on : t.off));
    case 0x06:
        return arg(t.writeRegister).arg(first).arg(value);
    case 0x0F:
        return arg(t.writeCoils).arg(first).arg(last);
    default:
        return arg(t.writeRegisters).arg(first).arg(last);
    }
}

} // namespace

QString heardText(const Heard &h, const RequestContext &where, const ListenTexts &t)
{
    const Poll &p = h.poll;
    // No request was heard here, so the address can only come from the reply; every other event
    // takes it from the request.
    if (h.event == BusEvent::Unasked)
        return arg(t.unasked).arg(p.reply.isEmpty() ? 0 : quint8(p.reply[0]));
    if (h.event == BusEvent::Broadcast)
        return arg(t.broadcast) + askText(h, t);
    const int address = p.request.isEmpty() ? 0 : quint8(p.request[0]);
    QString what;
    // A failed exchange is told by its cause. A good one shows the decoded readings if there are
    // any, otherwise the request with the raw values.
    if (p.cause() != modbus::Cause::Good)
        what = corvane::causeLine(p, where, t.words);
    else
        what = p.decoded ? readingsText(p) : askText(h, t);
    // These notes are added to the text whatever the cause was, so a collision is still named
    // after an exchange that failed.
    if (h.event == BusEvent::SecondMaster)
        what += arg(t.secondMaster);
    else if (h.event == BusEvent::Collision)
        what += arg(t.collision);
    return arg(t.address).arg(address) + what;
}

namespace {

QString timeText(const QDateTime &utc)
{
    // Local time for the reader; the two spaces at the end part it from the words that follow.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  "));
}

// The bus heard until the end is asked for, or N exchanges.
class Listening : public QObject
{
public:
    // Keeps a reference to the Invocation, which must outlive this object. The connections are
    // made once here and serve m_loop whenever run executes it.
    Listening(const Invocation &in, const EndSignals &end, const std::optional<int> &count)
        : m_in(in), m_port(in.port), m_count(count), m_texts(listenTexts())
    {
        connect(&end, &EndSignals::endRequested, &m_loop, &QEventLoop::quit);
        connect(&m_port.line(), &PortLine::deviceLost, this, [this] {
            // The exit code is stored before the loop quits, so that run finds it once exec
            // returns.
            m_lost = deviceLost(m_port);
            m_loop.quit();
        });
    }
    int run(qint32 baud, Parity parity, StopBits stop);
    // The rate and parity heard to carry sound frames, said on standard error; nothing when
    // ended first, or the port would not open.
    std::optional<RateCandidate> findRate(const EndSignals &end, StopBits stop);

private:
    void onHeard(const Heard &h);
    void onPiece(const HeardPiece &p);
    bool shown(const Heard &h) const;

    const Invocation &m_in;
    Port m_port;
    std::optional<int> m_count;
    const ListenTexts &m_texts;
    QEventLoop m_loop;
    RequestContext m_where;
    std::optional<int> m_lost;
    // Exchanges that passed the address filter; this is what --count is measured against, not the
    // frames in the tally.
    int m_exchanges = 0;
    CaptureFile m_capture;
};

// Opens the capture file, then the port, and listens until the loop is told to quit. The tally
// goes to standard error, which leaves standard output to the exchanges and noise alone. The file
// comes first, so that a path that cannot be written ends the command before the port is touched.
int Listening::run(qint32 baud, Parity parity, StopBits stop)
{
    if (QString why; !m_in.pcap.isEmpty() && !m_capture.open(m_in.pcap, &why)) {
        printErr(why);
        return kUsageOrPort;
    }
    if (!m_port.open(baud, parity, stop))
        return openFailed(m_port.error());
    m_where = m_port.context();
    m_where.checkAfter = m_in.timeout;
    const int bits = m_port.line().bitsPerCharacter();
    printErr(arg(m_texts.listening)
                 .arg(m_port.device())
                 .arg(baud)
                 .arg(QStringLiteral("8%1%2").arg(QChar(char(parity))).arg(int(stop))));
    // An adapter that holds bytes back makes silences of its own: a frame's end needs longer.
    const int latency = latencyTimerMs(m_port.device(), sysfsRoot()).value_or(0);
    if (hidesSilence(latency, silentNs(baud, bits)))
        printErr(latencyHint(m_port.device(), latency, silentNs(baud, bits)));
    // The listener's silence is the frame gap plus the adapter's latency, in nanoseconds: a
    // latency of 16 ms adds 16,000,000. The LL factor keeps the product in 64 bits.
    BusListener listener(m_port.line(), {.baud = baud, .bits = bits, .timeout = m_in.timeout},
                         std::chrono::nanoseconds(silentNs(baud, bits) + latency * 1000000LL));
    connect(&listener, &BusListener::heard, this, &Listening::onHeard);
    connect(&listener, &BusListener::pieceHeard, this, &Listening::onPiece);
    // Printed before the loop starts, so the header stands above the exchanges.
    if (m_in.csv && !printOut(withLineFeed(QString::fromLatin1(TrafficLog::kHeader))))
        return kUsageOrPort;
    // With --count 0 the loop is never entered, since nothing would be left to make it quit on the
    // count.
    if (!m_count || *m_count > 0)
        m_loop.exec();
    // Comes before the tally is read. An exchange reported from here on still goes through
    // onHeard, whose own check holds the output to --count.
    listener.finish();
    const BusJudge::Tally &t = listener.tally();
    // An event that never happened may have no entry in the map, and at() would throw for it,
    // hence the counts looked up first.
    printErr(
        arg(m_texts.tally)
            .arg(t.frames)
            .arg(t.counters.requests)
            .arg(t.noiseBytes)
            .arg(t.noiseRuns)
            .arg(t.events.count(BusEvent::SecondMaster) ? t.events.at(BusEvent::SecondMaster) : 0)
            .arg(t.events.count(BusEvent::Collision) ? t.events.at(BusEvent::Collision) : 0));
    // A lost device decides the exit code before failed output does, and both come before whether
    // any frame was heard.
    if (m_lost)
        return *m_lost;
    if (outputFailed())
        return kUsageOrPort;
    return t.frames > 0 ? kSuccess : kNoModule;
}

bool Listening::shown(const Heard &h) const
{
    if (m_in.heardAddresses.empty())
        return true;
    // The request names the address; the reply stands in only where no request was heard.
    const QByteArray &first = h.poll.request.isEmpty() ? h.poll.reply : h.poll.request;
    const int address = first.isEmpty() ? 0 : quint8(first[0]);
    return std::find(m_in.heardAddresses.begin(), m_in.heardAddresses.end(), address) !=
           m_in.heardAddresses.end();
}

void Listening::onHeard(const Heard &h)
{
    // quit does not stop signals already on their way, so the count is checked on entry too;
    // otherwise a burst could print more than N lines.
    if (!shown(h) || (m_count && m_exchanges >= *m_count))
        return;
    if (!m_in.csv)
        printOut(timeText(h.poll.sent) + heardText(h, m_where, m_texts) + QLatin1Char('\n'));
    else if (h.event != BusEvent::Broadcast && h.event != BusEvent::Unasked)
        printOut(withLineFeed(TrafficLog::line(h.poll)));
    ++m_exchanges;
    // Output that can no longer be written, such as a closed pipe, ends the listening as reaching
    // the count does.
    if (outputFailed() || (m_count && m_exchanges >= *m_count))
        m_loop.quit();
}

void Listening::onPiece(const HeardPiece &p)
{
    // The capture takes every piece that is not noise, whatever --address or --count keeps off the
    // output.
    if (m_capture.isOpen() && p.kind != modbus::PieceKind::Noise &&
        !m_capture.write(p.wallUs, p.bytes)) {
        printErr(m_in.pcap + QStringLiteral(": cannot write"));
        m_loop.quit();
    }
    // Noise has no address to filter by and no place in the CSV, so it is printed only in plain
    // output without --address, and no more once the count is reached.
    if (p.kind == modbus::PieceKind::Noise && !m_in.csv && m_in.heardAddresses.empty() &&
        !(m_count && m_exchanges >= *m_count))
        printOut(
            timeText(p.wall) +
            (p.bytes.size() == 1
                 ? arg(m_texts.noiseOne).arg(modbus::hexText(p.bytes).trimmed())
                 : arg(m_texts.noise).arg(p.bytes.size()).arg(modbus::hexText(p.bytes).trimmed())) +
            QLatin1Char('\n'));
}

constexpr auto kDwell = 1000ms; // the longest a candidate is heard with too little to tell
constexpr auto kLook = 10ms;

// Opens the port at each usual rate and parity in turn and lets tryRate judge what arrives, going
// round the list again until one is sound or the end is asked for. A quiet bus therefore keeps it
// searching. The stop bits are not searched; they come from the caller.
std::optional<RateCandidate> Listening::findRate(const EndSignals &end, StopBits stop)
{
    printErr(arg(m_texts.searching).arg(m_port.device()));
    QElapsedTimer took;
    took.start();
    while (!end.requested()) {
        for (const RateCandidate &c : usualRates()) {
            if (!m_port.open(c.baud, c.parity, stop)) {
                openFailed(m_port.error());
                return std::nullopt;
            }
            pauseFor(kLook);
            // Without this, bytes received at the previous rate would count against the new
            // candidate.
            m_port.line().take(); // heard at the settings before
            QByteArray heard;
            QElapsedTimer dwell;
            dwell.start();
            RateTrial t;
            while (t.verdict == RateTrial::Verdict::Undecided && !end.requested()) {
                pauseFor(kLook);
                heard += m_port.line().take();
                // The whole of what was heard at this candidate is judged afresh every 10 ms. The
                // second argument turns true after 1000 ms, telling tryRate that the longest dwell
                // is over.
                t = tryRate(heard, dwell.elapsed() >= kDwell.count());
            }
            if (end.requested())
                return std::nullopt;
            if (t.verdict == RateTrial::Verdict::Sound) {
                printErr(arg(m_texts.settled)
                             .arg(c.baud)
                             .arg(QStringLiteral("8%1%2").arg(QChar(char(c.parity))).arg(int(stop)))
                             .arg(double(took.elapsed()) / 1000, 0, 'f', 1)
                             .arg(t.frames)
                             .arg(qRound(t.share() * 100))
                             .arg(t.frameBytes + t.noiseBytes));
                return c;
            }
        }
    }
    return std::nullopt;
}

} // namespace

int listen(const Invocation &in, const EndSignals &end)
{
    Listening listening(in, end, in.count);
    // Used only to work out the stop bits and parity from the options; the port that listens is
    // the one inside Listening.
    Port probe(in.port);
    const StopBits stop = probe.stopBits(in).first();
    if (!in.autoBaud)
        return listening.run(in.bauds.first(), probe.parities(in).first(), stop);
    const std::optional<RateCandidate> found = listening.findRate(end, stop);
    // findRate returns nothing both when it was ended and when the port would not open; the end
    // signal tells the two apart.
    if (!found)
        return end.requested() ? kNoModule : kUsageOrPort;
    return listening.run(found->baud, found->parity, stop);
}

void declareListen(QCommandLineParser &parser)
{
    parser.addOptions(
        {option("baud",
                QStringLiteral("The baud rate, or auto: found from what is heard, with the "
                               "parity. Default 9600."),
                "B|auto"),
         option("address",
                QStringLiteral("Show only the exchanges with these addresses, such as 1,3,7-12. "
                               "Default: all."),
                "LIST"),
         option("timeout",
                QStringLiteral("Milliseconds after its request by which a reply has ended, or it "
                               "is late; none by twice this is no reply. Default %1.")
                    .arg(kReadTimeout.count()),
                "MS"),
         option("count", QStringLiteral("End after N exchanges. Default: until Ctrl+C."), "N"),
         option("csv", QStringLiteral("Print CSV as the window's --log writes it, for corvane "
                                      "plot: a header line, then one line per exchange.")),
         option("pcap",
                QStringLiteral("Write each frame with its time to FILE, a capture Wireshark and "
                               "tshark read (link type 147, set to Modbus RTU)."),
                "FILE")});
}

QString parseListen(Invocation &in, const QCommandLineParser &p)
{
    const auto value = [&](const char *name) { return p.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char *name) { return p.isSet(QString::fromLatin1(name)); };
    // These two are declared for every command by lineOptions, so listen has to turn them down
    // itself. It can, because parseCommand calls this before readLineOptions.
    if (isSet("rs485"))
        return arg(listenTexts().rs485Refused);
    if (isSet("echo"))
        return arg(listenTexts().echoRefused);
    // The word auto must not reach readBaud, which reads a number; the rate and parity then come
    // from findRate, and bauds goes unused.
    in.autoBaud = isSet("baud") && value("baud").trimmed() == QLatin1String("auto");
    if (!in.autoBaud) {
        if (QString why = readBaud(in, p); !why.isEmpty())
            return why;
    }
    if (isSet("address")) {
        // An empty list is refused because an empty heardAddresses means that all addresses are
        // shown.
        const auto list = modbus::parseAddressList(value("address"), kFirstAddress, kLastAddress);
        if (!list || list->empty())
            return notA("--address", value("address"),
                        QStringLiteral("a list of addresses from %1 to %2 such as 1,3,7-12")
                            .arg(kFirstAddress)
                            .arg(kLastAddress));
        in.heardAddresses = *list;
    }
    if (QString why = readTimeoutAndCount(in, p); !why.isEmpty())
        return why;
    in.csv = isSet("csv");
    // Empty when the option is not given, which run takes as no capture.
    in.pcap = value("pcap");
    return {};
}

} // namespace corvane::cli
