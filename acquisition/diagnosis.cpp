#include "diagnosis.h"

namespace corvane {

namespace {

using modbus::Cause;

// Every cause, in the order the counters list them.
constexpr Cause kCauses[] = {Cause::Good,          Cause::NoReply,   Cause::Late,
                             Cause::Incomplete,    Cause::BadCrc,    Cause::WrongAddress,
                             Cause::WrongFunction, Cause::Exception, Cause::WrongLength,
                             Cause::EchoDiffers};

const Text &countWord(Cause c, const Texts &w)
{
    switch (c) {
    case Cause::Good:
        return w.countGood;
    case Cause::NoReply:
        return w.countNoReply;
    case Cause::Late:
        return w.countLate;
    case Cause::Incomplete:
        return w.countIncomplete;
    case Cause::BadCrc:
        return w.countBadCrc;
    case Cause::WrongAddress:
        return w.countWrongAddress;
    case Cause::WrongFunction:
        return w.countWrongFunction;
    case Cause::Exception:
        return w.countException;
    case Cause::WrongLength:
        return w.countWrongLength;
    case Cause::EchoDiffers:
        break;
    }
    return w.countEchoDiffers;
}

const char *keyword(Cause c)
{
    switch (c) {
    case Cause::Good:
        return "good";
    case Cause::NoReply:
        return "no-reply";
    case Cause::Late:
        return "late";
    case Cause::Incomplete:
        return "incomplete";
    case Cause::BadCrc:
        return "crc";
    case Cause::WrongAddress:
        return "address";
    case Cause::WrongFunction:
        return "function";
    case Cause::Exception:
        return "exception";
    case Cause::WrongLength:
        return "length";
    case Cause::EchoDiffers:
        break;
    }
    return "echo";
}

QString hex2(quint8 v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

QString exceptionName(quint8 code, const Texts &w)
{
    switch (code) {
    case 0x01:
        return w.exception01.str();
    case 0x02:
        return w.exception02.str();
    case 0x03:
        return w.exception03.str();
    case 0x04:
        return w.exception04.str();
    case 0x05:
        return w.exception05.str();
    case 0x06:
        return w.exception06.str();
    case 0x08:
        return w.exception08.str();
    case 0x0A:
        return w.exception0A.str();
    case 0x0B:
        return w.exception0B.str();
    default:
        return w.exceptionOther.str();
    }
}

} // namespace

QString causeText(const Poll &p, const Texts &w)
{
    const modbus::ReplyCheck &c = p.check;
    switch (p.cause()) {
    case Cause::Good:
        return w.causeGood.str().arg(p.firstByte.value_or(0)).arg(p.lastByte.value_or(0));
    case Cause::NoReply:
        return w.causeNoReply.str();
    case Cause::Late:
        return w.causeLate.str().arg(p.lateBytes).arg(p.lateAfter.value_or(0));
    case Cause::Incomplete:
        return w.causeIncomplete.str().arg(p.reply.size()).arg(c.expected);
    case Cause::BadCrc:
        return w.causeBadCrc.str();
    case Cause::WrongAddress:
        return w.causeWrongAddress.str().arg(c.value);
    case Cause::WrongFunction:
        return w.causeWrongFunction.str().arg(hex2(c.value));
    case Cause::Exception:
        return w.causeException.str().arg(hex2(c.value), exceptionName(c.value, w));
    case Cause::WrongLength:
        return w.causeWrongLength.str().arg(p.reply.size());
    case Cause::EchoDiffers:
        break;
    }
    return w.causeEchoDiffers.str();
}

QString countersText(const Counters &counters, const Texts &w)
{
    QStringList parts;
    for (Cause c : kCauses) {
        const auto it = counters.outcomes.find(c);
        const int n = it == counters.outcomes.end() ? 0 : it->second;
        if (n > 0 || c == Cause::Good)
            parts << countWord(c, w).str().arg(n);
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
    const QString word = QLatin1String(keyword(poll.cause()));
    if (poll.cause() == Cause::Exception)
        return word + QLatin1Char('-') + hex2(poll.check.value);
    return word;
}

std::optional<Cause> causeFromKeyword(QStringView word)
{
    for (Cause c : kCauses) {
        const QLatin1String k(keyword(c));
        if (word == k)
            return c;
        if (c == Cause::Exception && word.size() == k.size() + 3 && word.startsWith(k) &&
            word[k.size()] == QLatin1Char('-'))
            return c;
    }
    return std::nullopt;
}

QString causeCount(Cause cause, int count, const Texts &words)
{
    return countWord(cause, words).str().arg(count);
}

QString causeWord(Cause cause, const Texts &words)
{
    return countWord(cause, words).str().remove(QStringLiteral("%1")).trimmed();
}

QString countersSummary(const Counters &counters)
{
    QStringList parts;
    for (Cause c : kCauses) {
        const auto it = counters.outcomes.find(c);
        if (it != counters.outcomes.end() && it->second > 0)
            parts << QStringLiteral("%1 %2").arg(it->second).arg(QLatin1String(keyword(c)));
    }
    QString line = QStringLiteral("%1 requests").arg(counters.requests);
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    if (counters.lastGood.isValid())
        line += QStringLiteral("; last good reply ") +
                localWithOffset(counters.lastGood).toString(Qt::ISODateWithMs);
    return line;
}

} // namespace corvane
