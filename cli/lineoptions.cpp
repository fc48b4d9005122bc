#include "lineoptions.h"

#include "cli/optionvalues.h"

#include <QRegularExpression>

namespace corvane::cli {

namespace {

// The values of a list option, each through read; why not, for the first that is wrong.
template <typename T, typename Read>
QString readList(const char *name, const QString &value, bool list, QList<T> &into, Read read)
{
    into.clear();
    const QStringList parts = list ? value.split(QLatin1Char(',')) : QStringList{value};
    for (const QString &part : parts) {
        const std::optional<T> v = read(part.trimmed());
        if (!v)
            return QStringLiteral("--%1: '%2' is not %3.")
                .arg(QLatin1String(name), part.trimmed(),
                     QLatin1String(qstrcmp(name, "parity") == 0 ? "N, E or O" : "1 or 2"));
        if (!into.contains(*v))
            into << *v;
    }
    return {};
}

} // namespace

QList<QCommandLineOption> lineOptions(const LineForm &form)
{
    const bool scan = form.lists;
    QList<QCommandLineOption> list{
        option("parity",
               scan ? QStringLiteral("The parities to try, N, E or O, separated by commas. "
                                     "Default N, or what ports.txt says of the port.")
                    : QStringLiteral("The parity: N, E or O. Default N, or what ports.txt says "
                                     "of the port."),
               scan ? "P,..." : "P"),
        option("stop",
               scan ? QStringLiteral("The stop bits to try, 1 or 2, separated by commas. Default "
                                     "1, or what ports.txt says of the port.")
                    : QStringLiteral("The stop bits: 1 or 2. Default 1, or what ports.txt says "
                                     "of the port."),
               scan ? "S,..." : "S"),
        option("echo", QStringLiteral("The adapter hears what it sends, as many two-wire RS-485 "
                                      "adapters do: take the request off the front of every "
                                      "reply.")),
        option("rs485",
               QStringLiteral("Put the port in the kernel's RS-485 mode while it is open, RTS "
                              "driving the transmitter, for an adapter without automatic "
                              "direction; --rs485=BEFORE,AFTER also waits so many milliseconds "
                              "(0 to %1) before and after sending.")
                   .arg(kMaxRs485Delay))};
    if (form.reconnect)
        list << option("reconnect", QStringLiteral("When the device goes away, print a line, "
                                                   "wait for it to come back and go on polling; "
                                                   "print a line when it is back."));
    return list;
}

QStringList takeRs485Delays(const QStringList &arguments, QStringList *delays)
{
    static const QRegularExpression withDelays(QStringLiteral("^--rs485=(.*)$"));
    QStringList taken = arguments;
    for (QString &a : taken) {
        if (const QRegularExpressionMatch m = withDelays.match(a); m.hasMatch()) {
            *delays << m.captured(1);
            a = QStringLiteral("--rs485");
        }
    }
    return taken;
}

QString readLineOptions(Invocation &in, const QCommandLineParser &p, const QStringList &delays,
                        const LineForm &form)
{
    const bool lists = form.lists;
    if (p.isSet(QStringLiteral("parity"))) {
        if (QString why = readList("parity", p.value(QStringLiteral("parity")), lists, in.parities,
                                   parityFromLetter);
            !why.isEmpty())
            return why;
    }
    if (p.isSet(QStringLiteral("stop"))) {
        if (QString why = readList("stop", p.value(QStringLiteral("stop")), lists, in.stopBits,
                                   parseStopBits);
            !why.isEmpty())
            return why;
    }
    in.adapter.echo = p.isSet(QStringLiteral("echo"));
    if (p.isSet(QStringLiteral("rs485")))
        in.adapter.rs485 = Rs485Delays{};
    for (const QString &d : delays) {
        in.adapter.rs485 = parseRs485Delays(d);
        if (!in.adapter.rs485)
            return QStringLiteral("--rs485=%1: the delays are BEFORE,AFTER, two whole numbers "
                                  "of milliseconds from 0 to %2.")
                .arg(d)
                .arg(kMaxRs485Delay);
    }
    in.reconnect = form.reconnect && p.isSet(QStringLiteral("reconnect"));
    return {};
}

} // namespace corvane::cli
