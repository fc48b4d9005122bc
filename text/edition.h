// What makes an edition: every text the window shows, its fonts and geometry, its poll
// interval and reply rule.
#pragma once

#include "modbus/modbus.h"

#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A font the control asks for; points == 0 means the window's default font.
struct FontSpec {
    double points = 0;
    bool bold = false;
};

struct Twips {
    int left, top, width, height;
};

struct GeometryOverride {
    const char *control;
    Twips geometry;
    std::optional<FontSpec> font; // empty: the font of the main table
};

// One text, UTF-8. It has no default, so a text left out of an edition fails to compile.
struct Text {
    constexpr Text(const char *utf8) : utf8(utf8) {}
    QString str() const { return QString::fromUtf8(utf8); }
    const char *utf8;
};

// What an edition says of one cause of a bad reply; the language-free rest of it is its row
// in acquisition/causes.cpp.
struct CauseWords {
    modbus::Cause cause; // the cause these words are for
    // Why the poll came out as it did; its row fills in %1, %2 from the poll.
    Text text;
    Text count; // its counter: %1 the count
    Text end;   // its part of the counters printed at the end: %1 the count
    // What the request asked, after the text: %1 the address, %2 the baud, %3 the port,
    // %4 the check's wait in ms.
    Text where;
    // What to check or do about it, for the hints: %1 the port, as the shell reads it, for a
    // command to type.
    Text advice;
};

// The words of every cause, in the order of modbus::Cause. One left out does not compile
// (a Text has no default); causeTable() does not compile when one is out of its place.
using CauseTable = std::array<CauseWords, modbus::kCauseCount>;
consteval CauseTable causeTable(const CauseTable &table)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].cause != modbus::Cause(i))
            throw "the words of a cause are not in the place of its value";
    }
    return table;
}

// Every text an edition's program shows or prints, grouped by what it is for.
struct Texts {
    // The window's title, and the captions of its frames, labels, buttons and lists.
    Text windowTitle;
    Text frame1;
    Text frame7;
    Text frame2;
    Text label1;
    Text label2;
    Text label3;
    Text label4;
    Text label5;
    Text label17_0;
    Text label6;
    Text label18_0;
    Text label18_1;
    Text label18_2;
    Text label13_0;
    Text label14;
    Text label7;
    Text label8;
    Text connect;
    Text disconnect;
    Text start;
    Text stop;
    Text writeOnce;
    Text parityNone;
    Text parityOdd;
    Text parityEven;

    // The messages: the boxes Connect, Start and Write Once may raise, and Message_Show's.
    Text portMissing;
    Text portOpened;
    Text otherErrors;
    Text openPortFirst;
    Text parameterError;
    Text addressNotSet;
    Text dataNormal;
    Text dataError;

    // Why a poll came out as it did: each cause's words, a late reply of one byte (%1: 1,
    // %2: ms), the exceptions by code, and the bytes received.
    CauseTable causes;
    Text causeLateOne;
    Text exception01;
    Text exception02;
    Text exception03;
    Text exception04;
    Text exception05;
    Text exception06;
    Text exception08;
    Text exception0A;
    Text exception0B;
    Text exceptionOther;
    Text received;
    // The port a request went out on, as "COM1 (/dev/ttyS0)": %1 the number, %2 the device.
    Text portWithDevice;

    // The counters since Connect: %1 the requests, %2 each cause's count joined by the
    // separator; the time of the last good reply.
    Text countRequests;
    Text countSeparator;
    Text lastGood;

    // What to check after a run of bad polls: %1 how many, %2 the port for the scan.
    Text hintRun;
    // Where the window's baud rate is set: %1 the baud rate, %2 the settings file's path.
    Text baudWhere;
    // A time-out longer than the poll interval: %1 the time-out, %2 the interval it makes.
    Text pollStretched;
    // After no reply, and after the hint, on a network line: that a raw port at 502 is likely
    // a gateway that translates, and a Modbus TCP one likely passes bytes through; %1 the
    // name to write instead.
    Text gatewayRaw502;
    Text gatewayMbtcp;
    // What Write Once sent and what to do next: %1 the new address.
    Text writeSent;
    Text writeSilent;
    Text writeEchoed;
    Text writeUnconfirmed;
    // No answer to the broadcast: %1 the address, %2 the baud, %3 the port, %4 the wait in ms.
    Text writeQuiet;
    // %2: the Slave ID field, %3: the Start caption, %4: the frame of the Slave ID meant.
    Text writeNext;

    // The line went away or Connect failed: %1 the port, %2 the time, %3 the reason.
    Text deviceLost;
    Text deviceDropped; // a serial server left for what it did
    Text connectRefused;
    // With --reconnect, a device that goes away and comes back: %1 the time.
    Text adapterGone;
    Text adapterBack;
    // The name of a device that came back leads to another one (%1 the name, %2 the
    // device now, %3 the one before, each as deviceSerial words it when its serial number
    // is known), or to the same adapter at another path.
    Text deviceChanged;
    Text deviceMoved;
    Text deviceSerial; // %1 the path, %2 the serial number

    // The system's reasons a technician meets most (SystemReason in link/linkerror.h), and
    // what to do about a device the system refuses.
    Text reasonDetail; // %1 the device, %2 the reason
    Text reasonNoSuchDevice;
    Text reasonPermission; // the hint follows
    Text reasonBusyPid;    // %1 the process that holds the lock
    Text reasonBusy;
    Text reasonRefused;      // %1 the server's host, %2 its port
    Text reasonHostNotFound; // the same
    Text reasonNoConnection; // the same, %3 the seconds waited
    Text hintJoinGroup;      // %1 the group, %2 the user, each as the shell takes it
    Text hintNewLogin;       // %1 the user, %2 the group
    Text hintOwnerOnly;      // %1 the owner

    // Where a reading comes from: %1 the time, %2 the age, or a number of polls.
    Text readingFrom;
    Text readingBadOne;
    Text readingBadMany;
    Text ageSeconds;
    Text ageMinutes;
    Text ageHours;

    // The port's words: the port list's tooltips.
    Text portDevice;
    Text portDescription;
    Text portManufacturer;
    Text portSerialNumber;
    Text portNothing;
    Text portNetwork;

    // The counters printed on standard error when the program ends: %1 a number, or the
    // part that follows.
    Text endRequest;
    Text endRequests;
    Text endCounts;
    Text endLastGood;

    // The options and --help, and what the program prints on standard error about them
    // and at start-up: %1, %2 values.
    Text usage;
    Text optionsHeading;
    Text programDescription;
    Text optionHelp;
    Text optionVersion;
    Text optionListPorts;
    Text optionCom;
    Text optionLog;
    Text optionEcho;
    Text optionRs485;
    Text optionReconnect;
    Text optionTimeout; // %1 the default check, %2 and %3 the shortest and longest
    Text optionUnknown;
    Text optionsUnknown;
    Text optionMissingValue;
    Text optionUnexpectedValue;
    Text unexpectedArgument;
    Text badComChoice;
    Text badRs485Delays;
    Text badTimeout; // %1 the value, %2 and %3 the shortest and longest
    Text noDisplay;
    Text logCannotOpen;

    const CauseWords &cause(modbus::Cause c) const { return causes[size_t(c)]; }
};

// Each text of Texts by name, for code that goes through them all: a field of its own, or
// one of a cause's words, named as "causeGood", "countGood", "endGood" and "whereGood".
struct TextField {
    std::string name;
    Text Texts::*text = nullptr; // a field of its own, else
    modbus::Cause cause{};       // the cause
    Text CauseWords::*word = nullptr;
    const Text &of(const Texts &texts) const
    {
        return text ? texts.*text : texts.cause(cause).*word;
    }
};
const std::vector<TextField> &textFields();

struct Edition {
    const char *program; // the program's file name
    Texts text;
    std::chrono::milliseconds pollInterval;
    bool trailingByte; // a reply may carry one byte after its sound frame
    std::vector<GeometryOverride> overrides;
    // Qt's own translation to load (qtbase_LANGUAGE.qm); null: Qt's built-in English.
    const char *qtLanguage = nullptr;
};

// One function an edition, each in its own file, so that a program links only its own.
#define CORVANE_EDITION_ENTRY(name) const Edition &name();
#include "text/editionlist.h"
#undef CORVANE_EDITION_ENTRY

// Every edition, in the order the programs are listed.
const std::vector<const Edition *> &editions();
const Edition *editionByProgram(const QString &program);

} // namespace corvane
