// Every edition the build makes, and each text field by name.
#include "edition.h"

#include <iterator>

namespace corvane {

// Builds the program's shared lists once, on first use, and hands out references to them: the
// editions, and a table that reaches every text of an edition by name. The edition list comes from
// including text/editionlist.h with a macro that turns each entry into the address of what that
// entry's function returns, so the list keeps the header's order and holds pointers, not copies.
// That works because such a function returns an object that outlives the call, as english() does
// with its static. editionByProgram() searches the same list, so an edition added to the header
// can be found by name without a change here.
const std::vector<const Edition *> &editions()
{
    static const std::vector<const Edition *> all{
#define CORVANE_EDITION_ENTRY(name) &name(),
#include "text/editionlist.h"
#undef CORVANE_EDITION_ENTRY
    };
    return all;
}

// Gives one flat list over two shapes of text: the plain Text members of Texts first, then the
// words of each cause in its CauseTable. An entry holds pointers to members rather than words, so
// the same list serves whichever edition's Texts it is applied to.
const std::vector<TextField> &textFields()
{
    // Each row ties a name to the member it reads, and the row order is the order of the first
    // part of the result. The causes member has no row, since its words are added one by one
    // further down. The array is static, which lets the lambda below use it without a capture. The
    // size check after it needs exactly as many rows as Texts has Text members, so adding or
    // removing a member means changing a row too.
    static const std::pair<const char *, Text Texts::*> own[] = {
        {"windowTitle", &Texts::windowTitle},
        {"frame1", &Texts::frame1},
        {"frame7", &Texts::frame7},
        {"frame2", &Texts::frame2},
        {"label1", &Texts::label1},
        {"label2", &Texts::label2},
        {"label3", &Texts::label3},
        {"label4", &Texts::label4},
        {"label5", &Texts::label5},
        {"label17_0", &Texts::label17_0},
        {"label6", &Texts::label6},
        {"label18_0", &Texts::label18_0},
        {"label18_1", &Texts::label18_1},
        {"label18_2", &Texts::label18_2},
        {"label13_0", &Texts::label13_0},
        {"label14", &Texts::label14},
        {"label7", &Texts::label7},
        {"label8", &Texts::label8},
        {"connect", &Texts::connect},
        {"disconnect", &Texts::disconnect},
        {"start", &Texts::start},
        {"stop", &Texts::stop},
        {"writeOnce", &Texts::writeOnce},
        {"parityNone", &Texts::parityNone},
        {"parityOdd", &Texts::parityOdd},
        {"parityEven", &Texts::parityEven},
        {"portMissing", &Texts::portMissing},
        {"portOpened", &Texts::portOpened},
        {"otherErrors", &Texts::otherErrors},
        {"openPortFirst", &Texts::openPortFirst},
        {"parameterError", &Texts::parameterError},
        {"addressNotSet", &Texts::addressNotSet},
        {"dataNormal", &Texts::dataNormal},
        {"dataError", &Texts::dataError},
        {"causeLateOne", &Texts::causeLateOne},
        {"exception01", &Texts::exception01},
        {"exception02", &Texts::exception02},
        {"exception03", &Texts::exception03},
        {"exception04", &Texts::exception04},
        {"exception05", &Texts::exception05},
        {"exception06", &Texts::exception06},
        {"exception08", &Texts::exception08},
        {"exception0A", &Texts::exception0A},
        {"exception0B", &Texts::exception0B},
        {"exceptionOther", &Texts::exceptionOther},
        {"received", &Texts::received},
        {"portWithDevice", &Texts::portWithDevice},
        {"countRequests", &Texts::countRequests},
        {"countSeparator", &Texts::countSeparator},
        {"lastGood", &Texts::lastGood},
        {"hintRun", &Texts::hintRun},
        {"baudWhere", &Texts::baudWhere},
        {"pollStretched", &Texts::pollStretched},
        {"gatewayRaw502", &Texts::gatewayRaw502},
        {"gatewayMbtcp", &Texts::gatewayMbtcp},
        {"writeSent", &Texts::writeSent},
        {"writeSilent", &Texts::writeSilent},
        {"writeEchoed", &Texts::writeEchoed},
        {"writeUnconfirmed", &Texts::writeUnconfirmed},
        {"writeQuiet", &Texts::writeQuiet},
        {"writeNext", &Texts::writeNext},
        {"deviceLost", &Texts::deviceLost},
        {"deviceDropped", &Texts::deviceDropped},
        {"connectRefused", &Texts::connectRefused},
        {"adapterGone", &Texts::adapterGone},
        {"adapterBack", &Texts::adapterBack},
        {"deviceChanged", &Texts::deviceChanged},
        {"deviceMoved", &Texts::deviceMoved},
        {"deviceSerial", &Texts::deviceSerial},
        {"reasonDetail", &Texts::reasonDetail},
        {"reasonNoSuchDevice", &Texts::reasonNoSuchDevice},
        {"reasonPermission", &Texts::reasonPermission},
        {"reasonBusyPid", &Texts::reasonBusyPid},
        {"reasonBusy", &Texts::reasonBusy},
        {"reasonRefused", &Texts::reasonRefused},
        {"reasonHostNotFound", &Texts::reasonHostNotFound},
        {"reasonNoConnection", &Texts::reasonNoConnection},
        {"hintJoinGroup", &Texts::hintJoinGroup},
        {"hintNewLogin", &Texts::hintNewLogin},
        {"hintOwnerOnly", &Texts::hintOwnerOnly},
        {"readingFrom", &Texts::readingFrom},
        {"readingBadOne", &Texts::readingBadOne},
        {"readingBadMany", &Texts::readingBadMany},
        {"ageSeconds", &Texts::ageSeconds},
        {"ageMinutes", &Texts::ageMinutes},
        {"ageHours", &Texts::ageHours},
        {"portDevice", &Texts::portDevice},
        {"portDescription", &Texts::portDescription},
        {"portManufacturer", &Texts::portManufacturer},
        {"portSerialNumber", &Texts::portSerialNumber},
        {"portNothing", &Texts::portNothing},
        {"portNetwork", &Texts::portNetwork},
        {"endRequest", &Texts::endRequest},
        {"endRequests", &Texts::endRequests},
        {"endCounts", &Texts::endCounts},
        {"endLastGood", &Texts::endLastGood},
        {"usage", &Texts::usage},
        {"optionsHeading", &Texts::optionsHeading},
        {"programDescription", &Texts::programDescription},
        {"optionHelp", &Texts::optionHelp},
        {"optionVersion", &Texts::optionVersion},
        {"optionListPorts", &Texts::optionListPorts},
        {"optionCom", &Texts::optionCom},
        {"optionLog", &Texts::optionLog},
        {"optionEcho", &Texts::optionEcho},
        {"optionRs485", &Texts::optionRs485},
        {"optionReconnect", &Texts::optionReconnect},
        {"optionTimeout", &Texts::optionTimeout},
        {"optionUnknown", &Texts::optionUnknown},
        {"optionsUnknown", &Texts::optionsUnknown},
        {"optionMissingValue", &Texts::optionMissingValue},
        {"optionUnexpectedValue", &Texts::optionUnexpectedValue},
        {"unexpectedArgument", &Texts::unexpectedArgument},
        {"badComChoice", &Texts::badComChoice},
        {"badRs485Delays", &Texts::badRs485Delays},
        {"badTimeout", &Texts::badTimeout},
        {"noDisplay", &Texts::noDisplay},
        {"logCannotOpen", &Texts::logCannotOpen},
    };
    // A field added to Texts and not here would go unchecked.
    static_assert(std::size(own) * sizeof(Text) + sizeof(CauseTable) == sizeof(Texts));
    // The lambda runs once, on the first call, and C++ makes other threads wait until it has
    // finished. Later calls get the finished list.
    static const std::vector<TextField> fields = [] {
        std::vector<TextField> all;
        // These entries set name and text alone; cause and word stay at their defaults, which sets
        // them apart from the cause entries below.
        for (const auto &[name, text] : own)
            all.push_back({.name = name, .text = text});
        // The five words each cause carries. The prefix for CauseWords::text is "cause", not
        // "text", so the names in this table can't be derived from the member names.
        const std::pair<const char *, Text CauseWords::*> words[] = {
            {"cause", &CauseWords::text},    {"count", &CauseWords::count},
            {"end", &CauseWords::end},       {"where", &CauseWords::where},
            {"advice", &CauseWords::advice},
        };
        // Numbers from 0 to kCauseCount - 1 are cast to Cause and also index kCauseNames, so the
        // enumerators must run without gaps from 0 and the names must stand in the same order.
        // Otherwise a name would be paired with another cause's words.
        for (int c = 0; c < modbus::kCauseCount; ++c) {
            // All five words of one cause come before the next cause. Counting from the end of the
            // plain fields, the word at position p of cause c lands at 5 * c + p: "end" has p = 2,
            // so for cause number 2 it is at 5 * 2 + 2 = 12.
            for (const auto &[part, word] : words) {
                // The std::string makes the plus join two texts; two plain character pointers
                // can't be added. Here text is left at its default, and cause and word together
                // say where to read.
                all.push_back({.name = std::string(part) + modbus::kCauseNames[c],
                               .cause = modbus::Cause(c),
                               .word = word});
            }
        }
        return all;
    }();
    // The reference stays good until the program's statics are destroyed, so callers may keep it
    // or pointers to its entries.
    return fields;
}

// Finds an edition by its exact program name, case included, and gives null when none matches, so
// the result must be tested before use. In drivewindow, the argument "ormel_e" is found here,
// while "e" gives null and is then matched there against the ending "_e".
const Edition *editionByProgram(const QString &program)
{
    for (const Edition *e : editions()) {
        // The name is compared as Latin-1 without first making a QString of it, so a program name
        // has to keep to that character set. If two editions had the same name, the first in the
        // list would win.
        if (program == QLatin1String(e->program))
            return e;
    }
    return nullptr;
}

} // namespace corvane
