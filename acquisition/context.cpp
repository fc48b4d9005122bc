// What a request asked told with its cause, and what to do next.
#include "context.h"

#include "acquisition/diagnosis.h"
#include "link/networkaddress.h"
#include "link/shellword.h"
#include "modbus/mbap.h"

#include <QRegularExpression>

namespace corvane {

namespace {

using modbus::Cause;

// Fills %1 to %9 in one pass, so that a value holding "%2" stays as it is; a template may
// leave some values out.
QString fill(const QString &pattern, std::initializer_list<QString> values)
{
    const std::vector<QString> v(values);
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] >= QLatin1Char('1') &&
            pattern[i + 1] <= QLatin1Char('9')) {
            const size_t n = size_t(pattern[i + 1].unicode() - '1');
            // "%3" takes the third value. A number with no value behind it stays in the text as
            // written. The values are not scanned again: "%1 at %2" with "a%2" and "b" gives "a%2
            // at b".
            if (n < v.size()) {
                out += v[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A caption as a word in a sentence: "Slave ID:" gives "Slave ID", " 采 集 " gives "采集": the
// blanks that space a caption's characters are its layout.
QString captionWord(const Text &caption)
{
    QString word = caption.str().trimmed();
    // Either colon may end a caption, the ASCII one or the full-width one.
    if (word.endsWith(QLatin1Char(':')) || word.endsWith(QChar(0xFF1A)))
        word.chop(1);
    // Matches blanks only between two Han characters, so the space in "Slave ID" stays.
    static const QRegularExpression padding(QStringLiteral("(?<=\\p{Han})\\s+(?=\\p{Han})"));
    return word.simplified().remove(padding);
}

QString whereFilled(const Text &pattern, const Poll &poll, const RequestContext &where,
                    const Texts &w)
{
    // The values have fixed numbers for the templates: %1 the address, %2 the baud rate, %3 the
    // port, %4 the check time in milliseconds. An empty request gives address 0.
    const int address = poll.request.isEmpty() ? 0 : quint8(poll.request[0]);
    return fill(pattern.str(), {QString::number(address), QString::number(where.baud),
                                portText(where, w), QString::number(where.checkAfter.count())});
}

// A network address as it is written, an IPv6 host in brackets.
QString addressName(const QString &scheme, const NetworkAddress &a)
{
    // Without brackets the colons of an IPv6 host would run into the port: "::1" with port 502
    // becomes "[::1]:502".
    const QString host =
        a.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(a.host) : a.host;
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(a.port);
}

} // namespace

// Names the same host and port under the other protocol. Raw TCP gets the note only on the Modbus
// TCP port, Modbus TCP on any port. A device that is not a network address gets none.
QString gatewayNote(const RequestContext &where, const Texts &w)
{
    const std::optional<NetworkAddress> a = parseNetworkAddress(where.device);
    if (!a)
        return {};
    using Protocol = NetworkAddress::Protocol;
    if (a->protocol == Protocol::RawTcp && a->port == modbus::mbap::kPort)
        return fill(w.gatewayRaw502.str(), {addressName(QStringLiteral("mbtcp"), *a)});
    if (a->protocol == Protocol::ModbusTcp)
        return fill(w.gatewayMbtcp.str(), {addressName(QStringLiteral("tcp"), *a)});
    return {};
}

QString stretchNote(const Acquisition &acquisition, std::chrono::milliseconds pollInterval,
                    const Texts &w)
{
    // The timer's own interval is read, so this tells the stretch only after setTimeout has been
    // applied.
    const auto interval = std::chrono::milliseconds(acquisition.pollTimer().interval());
    if (interval == pollInterval)
        return {};
    return fill(w.pollStretched.str(), {QString::number(acquisition.checkAfter().count()),
                                        QString::number(interval.count())});
}

QString portText(const RequestContext &where, const Texts &w)
{
    // Without a device the number alone names the port, as in "COM3"; with a number of 0 or less
    // the device stands alone; with both, the template joins them.
    if (where.device.isEmpty())
        return QStringLiteral("COM%1").arg(where.comNumber);
    if (where.comNumber <= 0)
        return where.device;
    return fill(w.portWithDevice.str(), {QString::number(where.comNumber), where.device});
}

QString causeLine(const Poll &poll, const RequestContext &where, const Texts &w)
{
    // The gateway note is added only for silence, since any other cause means that something came
    // back.
    return causeText(poll, w) + whereFilled(w.cause(poll.cause()).where, poll, where, w) +
           (poll.cause() == Cause::NoReply ? gatewayNote(where, w) : QString());
}

bool countsTowardRun(const Poll &poll)
{
    return causeRow(poll.cause()).pointsAtLine;
}

namespace {
// Unlike portText, this gives one name, the device if there is one, and passes it through
// shellWord.
QString portWord(const RequestContext &where)
{
    return shellWord(where.device.isEmpty() ? QStringLiteral("COM%1").arg(where.comNumber)
                                            : where.device);
}
} // namespace

QString hintLine(int run, const RequestContext &where, const Texts &w)
{
    if (run < kHintRun)
        return {};
    return fill(w.hintRun.str(), {QString::number(run), portWord(where)}) + gatewayNote(where, w);
}

QString causeAdvice(modbus::Cause cause, const RequestContext &where, const Texts &w)
{
    return fill(w.cause(cause).advice.str(), {portWord(where)});
}

bool isAddressWrite(const QByteArray &request)
{
    // The length test also guards writeOnceLines, which reads byte 5 of the request.
    return request.size() > 5 && quint8(request[1]) == modbus::kWriteSingleRegister;
}

QString writeOnceLines(const Poll &poll, const Texts &w)
{
    // Byte 5 is the low byte of the register value: a value of 00 11 gives address 17. Call this
    // only for a request that isAddressWrite accepts.
    const QString address = QString::number(quint8(poll.request[5]));
    QStringList lines{fill(w.writeSent.str(), {address})};
    switch (poll.cause()) {
    case Cause::Good:
        lines << fill(w.writeEchoed.str(), {address});
        break;
    case Cause::NoReply:
        lines << fill(w.writeSilent.str(), {address});
        break;
    // Any other cause means that something was heard but does not confirm the new address, so it
    // is told neither as echoed nor as silent.
    default:
        lines << fill(w.writeUnconfirmed.str(), {address});
        break;
    }
    // The captions come from the same edition's texts, so the steps name the controls as the
    // window shows them.
    lines << fill(w.writeNext.str(),
                  {address, captionWord(w.label17_0), captionWord(w.start), captionWord(w.frame7)});
    return lines.join(QLatin1Char('\n'));
}

QString contextDescription(const Poll &poll, const Counters &counters, const RequestContext &where,
                           int run, const Texts &w)
{
    QStringList lines;
    // The silence a broadcast expects is told after what was sent, not as a fault first.
    if (isAddressWrite(poll.request) && poll.cause() == Cause::NoReply) {
        lines = writeOnceLines(poll, w).split(QLatin1Char('\n'));
        // writeOnceLines gives what was sent, the outcome and the next step, so index 2 puts this
        // line just before the next step. That holds while the first two templates are one line
        // each.
        lines.insert(2, whereFilled(w.writeQuiet, poll, where, w));
        lines << countersText(counters, w);
        return lines.join(QLatin1Char('\n'));
    }
    lines << causeLine(poll, where, w);
    if (causeRow(poll.cause()).adviceAtOnce)
        lines << causeAdvice(poll.cause(), where, w);
    if (!poll.reply.isEmpty())
        lines << w.received.str().arg(modbus::hexText(poll.reply).trimmed());
    // An address write gets its own lines in place of the run hint, however long the run. For
    // other requests the hint needs both a cause that points at the line and a run of at least
    // kHintRun.
    if (isAddressWrite(poll.request))
        lines << writeOnceLines(poll, w);
    else if (countsTowardRun(poll) && run >= kHintRun) {
        lines << hintLine(run, where, w);
        // The window's baud rate is set only in its settings file.
        if (!where.settingsFile.isEmpty())
            lines << fill(w.baudWhere.str(), {QString::number(where.baud), where.settingsFile});
    }
    lines << countersText(counters, w);
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
