/*
 * Turns the cause of a poll into its wording, plot colour and log keyword by way of one constant
 * table. A row's position equals its enum value, so finding it is plain indexing, and a
 * compile-time check guards that order. A row with a function fills the edition's template from
 * the poll; a row without one gives the template as it stands. Reading a log goes the other way,
 * searching the same table for the word.
 */
#include "causes.h"

namespace corvane {

namespace {

using modbus::Cause;

// Two upper-case digits, padded with a zero: 11 gives "0B".
QString hex2(quint8 v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

QString exceptionName(quint8 code, const Texts &w)
{
    // Each code points at a member of Texts, not at a string, so one table serves every edition.
    // Codes not listed, such as 0x07, get the general name.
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

constexpr quint32 kNoColourOfItsOwn = 0x444444;

// A new cause needs its row at the place its enum value gives. The keywords are also what
// causeFromKeyword matches, so changing one makes logs already written unreadable for that cause.
constexpr CauseRow kRows[] = {
    {Cause::Good, "good", 0x2e7d32, false,
     [](const Poll &p, const CauseWords &own, const Texts &) {
         return own.text.str().arg(p.firstByte.value_or(0)).arg(p.lastByte.value_or(0));
     }},
    {Cause::NoReply, "no-reply", 0xd62728, true, nullptr},
    {Cause::Late, "late", 0xff7f0e, false,
     [](const Poll &p, const CauseWords &own, const Texts &w) {
         // A single late byte has a sentence of its own; both sentences are filled with the same
         // two values.
         return (p.lateBytes == 1 ? w.causeLateOne : own.text)
             .str()
             .arg(p.lateBytes)
             .arg(p.lateAfter.value_or(0));
     }},
    {Cause::Incomplete, "incomplete", 0x9467bd, false,
     [](const Poll &p, const CauseWords &own, const Texts &) {
         return own.text.str().arg(p.reply.size()).arg(p.check.expected);
     }},
    {Cause::BadCrc, "crc", 0x1f77b4, true, nullptr},
    {Cause::WrongAddress, "address", 0x8c564b, false,
     [](const Poll &p, const CauseWords &own, const Texts &) {
         return own.text.str().arg(p.check.value);
     }},
    {Cause::WrongFunction, "function", 0xe377c2, false,
     [](const Poll &p, const CauseWords &own, const Texts &) {
         return own.text.str().arg(hex2(p.check.value));
     }},
    {Cause::Exception, "exception", 0xbcbd22, false,
     [](const Poll &p, const CauseWords &own, const Texts &w) {
         const QString text =
             own.text.str().arg(hex2(p.check.value), exceptionName(p.check.value, w));
         // The added sentence gives the size of the whole reply: an exception frame with three
         // bytes after it is told as 8 bytes, not 3.
         if (p.reply.size() <= modbus::kExceptionLength)
             return text;
         // Bytes came after the exception frame.
         return text + w.countSeparator.str() +
                w.cause(Cause::WrongLength).text.str().arg(p.reply.size());
     }},
    {Cause::WrongLength, "length", 0x17becf, false,
     [](const Poll &p, const CauseWords &own, const Texts &) {
         return own.text.str().arg(p.reply.size());
     }},
    {Cause::EchoDiffers, "echo", kNoColourOfItsOwn, false, nullptr},
    {Cause::AdapterEcho, "adapter-echo", kNoColourOfItsOwn, false, nullptr, true},
    {Cause::EchoMismatch, "echo-mismatch", kNoColourOfItsOwn, false, nullptr},
    {Cause::Stopped, "stopped", 0x7f7f7f, false, nullptr},
    {Cause::UnknownTransaction, "mbap-id", 0xaec7e8, false, nullptr},
    {Cause::OtherProtocol, "mbap-protocol", 0xffbb78, false, nullptr},
    {Cause::FrameLength, "mbap-length", 0x98df8a, false, nullptr},
    {Cause::ModbusTcpReply, "mbtcp-reply", 0xc5b0d5, false, nullptr},
    {Cause::RtuReply, "rtu-reply", 0xc49c94, false, nullptr},
};

// The loop catches rows out of order, and the size test catches a cause added to the enum without
// a row.
constexpr bool everyCauseInItsPlace()
{
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].cause != Cause(i))
            return false;
    }
    return std::size(kRows) == modbus::kCauseCount;
}
static_assert(everyCauseInItsPlace(), "kRows holds each cause once, in the order of Cause");

} // namespace

std::span<const CauseRow> causeRows()
{
    return kRows;
}

// There is no range check, so the value must be one of the enum's own causes.
const CauseRow &causeRow(Cause cause)
{
    return kRows[size_t(cause)];
}

QString causeText(const Poll &poll, const Texts &words)
{
    const CauseRow &row = causeRow(poll.cause());
    const CauseWords &own = words.cause(row.cause);
    return row.text ? row.text(poll, own, words) : own.text.str();
}

QString outcomeKeyword(const Poll &poll)
{
    const QString word = QLatin1String(causeRow(poll.cause()).keyword);
    if (poll.cause() == Cause::Exception)
        return word + QLatin1Char('-') + hex2(poll.check.value);
    return word;
}

std::optional<Cause> causeFromKeyword(QStringView word)
{
    for (const CauseRow &row : kRows) {
        const QLatin1String k(row.keyword);
        if (word == k)
            return row.cause;
        // The tail is a hyphen and two characters, so "exception-02" gives Exception; the code in
        // it is not returned. The bare word has already matched above.
        if (row.cause == Cause::Exception && word.size() == k.size() + 3 && word.startsWith(k) &&
            word[k.size()] == QLatin1Char('-'))
            return row.cause;
    }
    return std::nullopt;
}

} // namespace corvane
