/*
 * Makes the event-driven Acquisition usable as a plain call: send a request, wait in a local event
 * loop, return the Poll it led to. exchange() returns as soon as the reply has been checked,
 * exchangeToQuiet() only once the line is quiet again, and both give up when the request is
 * refused or an end signal comes. The remaining functions supply the pauses and rules around such
 * requests and turn a Poll into words in the tool's language.
 */
#include "exchange.h"

#include "acquisition/diagnosis.h"
#include "cli/clitexts.h"
#include "modbus/linetime.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::cli {

namespace {
// The decimal point is fixed here, so the voltage and current are printed with the same one
// whatever the language or locale.
const QString kDecimalPoint = QStringLiteral(".");
} // namespace

QString withLineFeed(QString line)
{
    // Only the carriage return goes: of "a,b\r\n", 5 characters long, the one at index 3 is
    // removed and "a,b\n" remains. A line with another ending, or none, comes back unchanged.
    if (line.endsWith(QLatin1String("\r\n")))
        line.remove(line.size() - 2, 1);
    return line;
}

std::chrono::milliseconds silentInterval(qint32 baud, int bits)
{
    // Rounds up, since cutting the fraction off would end the silence too early: 1.75 ms becomes 2
    // ms, not 1. A baud rate of zero or below is taken as 1, so silentNs() gets a positive rate.
    return std::chrono::ceil<std::chrono::milliseconds>(
        std::chrono::nanoseconds(silentNs(std::max(baud, 1), bits)));
}

void pauseFor(std::chrono::milliseconds time)
{
    // Waits in an event loop instead of sleeping, so signals and timers go on being served
    // meanwhile. An end signal does not shorten the pause; a caller that cares has to ask
    // EndSignals afterwards.
    QEventLoop loop;
    // A coarse timer may be off by 5 percent and fire early; the precise one keeps to the
    // millisecond.
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

CycleRules cycleRules(std::chrono::milliseconds interval)
{
    // Takes trailingByte from english() and not from words(), so the tool's language has no
    // influence on the rules.
    CycleRules rules{interval, english().trailingByte};
    rules.decodeAlways = true;
    return rules;
}

std::optional<Poll> exchange(Acquisition &acquisition, const std::function<void()> &send,
                             const EndSignals *stopOn)
{
    // Stays empty when the request is refused or an end signal comes before the reply is checked,
    // so callers must test it before reading it.
    std::optional<Poll> result;
    bool refused = false;
    QEventLoop loop; // the connections end with it
    QObject::connect(&acquisition, &Acquisition::checked, &loop, [&](const Poll &poll) {
        result = poll;
        loop.quit();
    });
    // The flag is needed besides quit(): a refusal may come while send() is still running, and
    // quitting a loop that has not started does nothing.
    QObject::connect(&acquisition, &Acquisition::refused, &loop, [&] {
        refused = true;
        loop.quit();
    });
    if (stopOn)
        QObject::connect(stopOn, &EndSignals::endRequested, &loop, &QEventLoop::quit);
    // Sent only after the connections are made, or a signal emitted from within send() would be
    // lost.
    send();
    // Waits only if nothing has ended the exchange yet. An end requested before this call sends no
    // second endRequested for it, so requested() is asked as well; the request has still been sent
    // by then. With a null stopOn only the checked or refused signal ends the wait.
    if (!refused && !result && !(stopOn && stopOn->requested()))
        loop.exec();
    return result;
}

std::optional<Poll> exchangeToQuiet(Acquisition &acquisition, const std::function<void()> &send,
                                    const EndSignals *stopOn)
{
    std::optional<Poll> result;
    bool done = false;
    QEventLoop loop; // the connections end with it
    // Keeps the poll but does not quit, as the line may still be busy. Should checked come more
    // than once before the line is quiet, the last poll counts.
    QObject::connect(&acquisition, &Acquisition::checked, &loop,
                     [&](const Poll &poll) { result = poll; });
    QObject::connect(&acquisition, &Acquisition::lineQuiet, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&acquisition, &Acquisition::refused, &loop, [&] {
        done = true;
        loop.quit();
    });
    if (stopOn)
        QObject::connect(stopOn, &EndSignals::endRequested, &loop, &QEventLoop::quit);
    send();
    // Tests done and not result: a poll may be in already while the line's silence is still to
    // come.
    if (!done && !(stopOn && stopOn->requested()))
        loop.exec();
    // An end signal that arrives between the check and the quiet still leaves the poll in hand, so
    // it is returned and not thrown away.
    return result;
}

QString readingsText(const Poll &poll)
{
    const meter::Readings &r = poll.readings;
    QStringList parts;
    if (r.voltage)
        parts << meter::voltageText(*r.voltage, kDecimalPoint);
    if (r.current)
        parts << meter::currentText(*r.current, kDecimalPoint);
    if (r.temperature)
        parts << meter::temperatureText(*r.temperature);
    // A short reply, sound but without all three registers: say which are missing.
    QStringList missing;
    // Missing readings are named only when the voltage is there. A poll without any reading thus
    // gives an empty string, not a list of absences.
    if (r.voltage && !r.current)
        missing << say().currentWord.str();
    if (r.voltage && !r.temperature)
        missing << say().temperatureWord.str();
    // With the voltage alone, the English text ends in "(current and temperature not in the
    // reply)"; with only the temperature missing, the list has one word and no " and ".
    if (!missing.isEmpty())
        parts << say().notInReply.str().arg(missing.join(say().andWord.str()));
    return parts.join(QLatin1Char(' '));
}

QString causeText(const Poll &poll)
{
    // The corvane:: prefix picks the function of the enclosing namespace, which this one's name
    // hides; all that is added is the word list of the tool's language.
    return corvane::causeText(poll, words());
}

QString causeLine(const Poll &poll, const RequestContext &where)
{
    return corvane::causeLine(poll, where, words());
}

} // namespace corvane::cli
