// Every text of the command-line tool, one list per language; a cause's words, the counters
// and the option errors are the edition's (text/edition.h) in the same language.
#pragma once

#include "text/edition.h"
#include "text/language.h"

#include <span>

namespace corvane::cli {

struct CliTexts {
    // The help: the general one, its options, and each command's summary and description.
    Text usageGeneral; // %1 the program
    Text usageOr;
    Text usage;
    Text tryHelp; // %1 the help command
    Text program;
    Text commandsHeading;
    Text optionsHeading;
    Text argumentsHeading;
    Text optionHelpGeneral;
    Text optionListPorts;
    Text optionLanguage;
    Text optionPort;
    Text scanSummary;
    Text scanDescription;
    Text readSummary;
    Text readDescription;
    Text setAddressSummary;
    Text setAddressDescription;
    Text plotSummary;
    Text listenSummary;
    Text listenDescription;
    Text monitorSummary;

    // Each command's options.
    Text optionBaud;
    Text optionScanBaud;
    Text optionScanAddress; // %1 the highest address, %2 the last by default
    Text optionScanTimeout; // %1 the default
    Text optionAll;
    Text optionReadAddress; // %1 the highest address
    Text optionInterval;    // %1 the default
    Text optionReadTimeout; // %1 the default
    Text optionCount;
    Text optionCsv;
    Text optionFrom;
    Text argumentNew; // %1 the highest address
    Text optionParity;
    Text optionScanParity;
    Text optionStop;
    Text optionScanStop;
    Text optionEcho;
    Text optionRs485; // %1 the longest delay
    Text optionReconnect;

    // What is wrong with the command line.
    Text noCommand;
    Text unknownCommand;
    Text optionBeforeCommand;
    Text didYouMean; // %1 the option near the one given
    Text noPort;
    Text notACom;      // %1 the port
    Text notA;         // %1 the option, %2 the value, %3 what it should be
    Text aBaud;        // %1, %2 the lowest and highest
    Text notALineBaud; // %1 the value, %2 the usual rates
    Text anAddress;    // %1, %2
    Text addressRange;
    Text addressList;
    Text aTimeout; // %1 the longest
    Text anInterval;
    Text aCount;
    Text parityLetters;
    Text stopBitsDigits;
    Text badRs485Delays; // %1 the value, %2 the longest
    Text needsNew;
    Text badLanguage;
    Text scanTimeoutTooShort; // %1 given, %2 the silence, %3 the baud, %4 the least
    Text readTimeoutTooShort; // %1 given, %2 ms, %3 the baud, %4 bytes, %5 bits, %6 the least

    // Scan: progress, what was found, the end.
    Text baud;      // %1 a baud rate, or a list of them
    Text address;   // %1
    Text addresses; // %1 all but the last, %2 the last
    Text listSeparator;
    Text foundCount;    // %1
    Text timeLeft;      // %1 minutes, %2 seconds
    Text foundAt;       // %1 the address, %2 the baud and format
    Text stoppedOne;    // %1 done
    Text stoppedMany;   // %1 done, %2 total
    Text noneInThose;   // %1 the device
    Text withinTimeout; // %1 ms
    Text noneFound;     // %1 the device, %2 the bauds, %3, %4 the addresses
    Text lateOne;       // %1 ms, %2 where, %3 the latest, %4 the scan
    Text lateMany;      // %1 how many, then as lateOne
    Text addressAt;     // %1 the addresses, %2 the baud
    Text windowBaud;    // %1 the window's com.txt, %2 the baud found, %3 its line 2 now

    // A run of bad polls: %1 how many, %2 each cause's advice, joined by the separator.
    Text hint;
    Text adviceSeparator;
    // A cause whose advice holds at once, told the first time: %1 the cause, %2 the advice.
    Text adviceOnce;
    // A scan that met an adapter's echo: %1 the cause line, %2 the advice.
    Text echoScanOn;

    // Read: a line's address, the output's failure.
    Text addressPrefix; // %1
    Text notWrittenOne;
    Text notWrittenMany; // %1
    Text cannotWrite;    // %1 the system's reason
    Text cutShort;       // %1 of %2 bytes
    Text deviceWentAway;
    Text adapterGone; // %1 the device
    Text adapterBack; // %1 the device
    Text sameAdapter; // %1 now, %2 before
    Text otherDevice; // %1 now, %2 before

    // Set-address.
    Text stoppedBeforeWrite; // %1 the device
    Text writeSentWaiting;   // %1 the address
    Text writeSentStopped;   // %1 the address, %2 the line and request
    Text nothingWritten;
    Text sentToBroadcast; // %1 the address, %2 what came
    Text echoedIt;
    Text noEcho;
    Text noEchoStandard;
    Text nothingAnswered; // %1 the baud, %2 the port
    Text answeredBefore;  // %1 the old address
    Text notConfirmedPrefix;
    Text confirmed;         // %1 where, %2 the readings
    Text fromFailed;        // %1 the old address, %2 why
    Text notConfirmedAfter; // %1 the address
    Text whereAt;           // %1 the address, %2 the device, %3 the baud
    Text sentOn;            // %1 the device, %2 the baud, %3 the request

    // The next step after a message.
    Text seeAdapters;  // a device not there
    Text heldBy;       // %1 the program that holds the device
    Text tryReconnect; // the device went away while read polled
    Text builtInPort;  // %1 the COM number, %2 the built-in port it opened
    Text allFoundOne;  // scan --all: %1 the requests, %2 where
    Text allFoundMany; // %1 how many, %2 the requests, %3 where
    Text notInReply;   // %1 the readings a short reply did not hold
    Text currentWord;
    Text temperatureWord;
    Text andWord;

    // --list-ports.
    Text portsWorkingFolder;
    Text portsMenuFolder;
    Text portsNotMade;
    Text portsNoneHere;
};

// The tool's language, chosen once before the command line is read.
void useLanguage(Language language);
Language language();
const CliTexts &say();
// The edition's words in the tool's language: the causes, the counters, the port's words.
const Texts &words();

const CliTexts &englishCli();
const CliTexts &chineseCli();
// Every text of a list, for code that goes through them all.
std::span<const Text> allTexts(const CliTexts &texts);

} // namespace corvane::cli
