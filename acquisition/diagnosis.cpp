// Why a poll came out as it did, and the counters: in the edition's words, and in words
// that stay the same in every edition.
#include "diagnosis.h"

#include <iterator>

namespace corvane {

namespace {

using modbus::Cause;

QString hex2(quint8 v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

QString exceptionName(quint8 code, const Texts &w)
{
    static constexpr struct {
        quint8 code;
        Text Texts::*name;
    } kNames[] = {
        {0x01, &Texts::exception01}, {0x02, &Texts::exception02}, {0x03, &Texts::exception03},
        {0x04, &Texts::exception04}, {0x05, &Texts::exception05}, {0x06, &Texts::exception06},
        {0x08, &Texts::exception08}, {0x0A, &Texts::exception0A}, {0x0B, &Texts::exception0B},
    };
    for (const auto &n : kNames) {
        if (n.code == code)
            return (w.*n.name).str();
    }
    return w.exceptionOther.str();
}

struct CauseEntry {
    Cause cause;
    const char *keyword; // the same in every edition
    Text Texts::*countWord;
    QString (*text)(const Poll &p, const Texts &w);
};

// Every cause, in the order the counters list them.
constexpr CauseEntry kCauses[] = {
    {Cause::Good, "good", &Texts::countGood,
     [](const Poll &p, const Texts &w) {
         return w.causeGood.str().arg(p.firstByte.value_or(0)).arg(p.lastByte.value_or(0));
     }},
    {Cause::NoReply, "no-reply", &Texts::countNoReply,
     [](const Poll &, const Texts &w) { return w.causeNoReply.str(); }},
    {Cause::Late, "late", &Texts::countLate,
     [](const Poll &p, const Texts &w) {
         return (p.lateBytes == 1 ? w.causeLateOne : w.causeLate)
             .str()
             .arg(p.lateBytes)
             .arg(p.lateAfter.value_or(0));
     }},
    {Cause::Incomplete, "incomplete", &Texts::countIncomplete,
     [](const Poll &p, const Texts &w) {
         return w.causeIncomplete.str().arg(p.reply.size()).arg(p.check.expected);
     }},
    {Cause::BadCrc, "crc", &Texts::countBadCrc,
     [](const Poll &, const Texts &w) { return w.causeBadCrc.str(); }},
    {Cause::WrongAddress, "address", &Texts::countWrongAddress,
     [](const Poll &p, const Texts &w) { return w.causeWrongAddress.str().arg(p.check.value); }},
    {Cause::WrongFunction, "function", &Texts::countWrongFunction,
     [](const Poll &p, const Texts &w) {
         return w.causeWrongFunction.str().arg(hex2(p.check.value));
     }},
    {Cause::Exception, "exception", &Texts::countException,
     [](const Poll &p, const Texts &w) {
         const QString text =
             w.causeException.str().arg(hex2(p.check.value), exceptionName(p.check.value, w));
         if (p.reply.size() <= modbus::kExceptionLength)
             return text;
         // Bytes came after the exception frame.
         return text + w.countSeparator.str() + w.causeWrongLength.str().arg(p.reply.size());
     }},
    {Cause::WrongLength, "length", &Texts::countWrongLength,
     [](const Poll &p, const Texts &w) { return w.causeWrongLength.str().arg(p.reply.size()); }},
    {Cause::EchoDiffers, "echo", &Texts::countEchoDiffers,
     [](const Poll &, const Texts &w) { return w.causeEchoDiffers.str(); }},
    {Cause::AdapterEcho, "adapter-echo", &Texts::countAdapterEcho,
     [](const Poll &, const Texts &w) { return w.causeAdapterEcho.str(); }},
    {Cause::EchoMismatch, "echo-mismatch", &Texts::countEchoMismatch,
     [](const Poll &, const Texts &w) { return w.causeEchoMismatch.str(); }},
    {Cause::Stopped, "stopped", &Texts::countStopped,
     [](const Poll &, const Texts &w) { return w.causeStopped.str(); }},
};

// The switches this table replaced had the compiler's word that no cause was left out.
constexpr bool everyCauseOnce()
{
    for (size_t i = 0; i < std::size(kCauses); ++i) {
        if (kCauses[i].cause != Cause(i))
            return false;
    }
    return std::size(kCauses) == modbus::kCauseCount;
}
static_assert(everyCauseOnce(), "kCauses lists each cause once, in the order of Cause");

const CauseEntry &entry(Cause c)
{
    for (const CauseEntry &e : kCauses) {
        if (e.cause == c)
            return e;
    }
    return kCauses[std::size(kCauses) - 1];
}

} // namespace

QString causeText(const Poll &p, const Texts &w)
{
    return entry(p.cause()).text(p, w);
}

QString countersText(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (const CauseEntry &e : kCauses) {
        const auto it = counters.outcomes.find(e.cause);
        const int n = it == counters.outcomes.end() ? 0 : it->second;
        if (n > 0 || e.cause == Cause::Good)
            parts << (w.*e.countWord).str().arg(n);
    }
    QString text =
        w.countRequests.str().arg(counters.requests).arg(parts.join(w.countSeparator.str()));
    if (counters.lastGood.isValid())
        text += QLatin1Char('\n') + w.lastGood.str().arg(counters.lastGood.toLocalTime().toString(
                                        QStringLiteral("HH:mm:ss.zzz")));
    return text;
}

QString pollDescription(const Poll &poll, const Counters &counters, const Texts &w)
{
    QString text = causeText(poll, w);
    if (!poll.reply.isEmpty())
        text += QLatin1Char('\n') + w.received.str().arg(modbus::hexText(poll.reply).trimmed());
    return text + QLatin1Char('\n') + countersText(counters, w);
}

QString outcomeKeyword(const Poll &poll)
{
    const QString word = QLatin1String(entry(poll.cause()).keyword);
    if (poll.cause() == Cause::Exception)
        return word + QLatin1Char('-') + hex2(poll.check.value);
    return word;
}

std::optional<Cause> causeFromKeyword(QStringView word)
{
    for (const CauseEntry &e : kCauses) {
        const QLatin1String k(e.keyword);
        if (word == k)
            return e.cause;
        if (e.cause == Cause::Exception && word.size() == k.size() + 3 && word.startsWith(k) &&
            word[k.size()] == QLatin1Char('-'))
            return e.cause;
    }
    return std::nullopt;
}

QString causeCount(Cause cause, int count, const Texts &words)
{
    return (words.*entry(cause).countWord).str().arg(count);
}

QString causeWord(Cause cause, const Texts &words)
{
    return (words.*entry(cause).countWord).str().remove(QStringLiteral("%1")).trimmed();
}

QString countersSummary(const Counters &counters)
{
    QStringList parts;
    for (const CauseEntry &e : kCauses) {
        const auto it = counters.outcomes.find(e.cause);
        if (it != counters.outcomes.end() && it->second > 0)
            parts << QStringLiteral("%1 %2").arg(it->second).arg(QLatin1String(e.keyword));
    }
    QString line = counters.requests == 1 ? QStringLiteral("1 request")
                                          : QStringLiteral("%1 requests").arg(counters.requests);
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    if (counters.lastGood.isValid())
        line += QStringLiteral("; last good reply ") +
                localWithOffset(counters.lastGood).toString(Qt::ISODateWithMs);
    return line;
}

} // namespace corvane
