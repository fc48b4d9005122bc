// What a request asked (the address, the line, the wait) told with its cause, and what to do
// next: for the window's descriptions and the command-line tool.
#pragma once

#include "acquisition/acquisition.h"
#include "text/edition.h"

namespace corvane {

// The line a request went out on. The address is the request's own.
struct RequestContext {
    int comNumber = 0; // 0: a device named by its path alone
    QString device;    // the path opened
    qint32 baud = 0;
    std::chrono::milliseconds checkAfter = kCheckInterval;
    QString settingsFile{}; // the window's com.txt, its whole path; empty outside the window
};

// "COM1 (/dev/ttyS0)"; "COM1" when the device is not known, the device alone without a number.
QString portText(const RequestContext &where, const Texts &words);
// The cause and what was asked: "No reply from address 1 at 9600 baud on COM1 (/dev/ttyS0)
// within 160 ms".
QString causeLine(const Poll &poll, const RequestContext &where, const Texts &words);

// On a network line, what the kind of gateway it names probably is and what to write
// instead: a raw port at 502 speaks Modbus TCP, and a Modbus TCP line that hears nothing
// passes bytes through; empty else.
QString gatewayNote(const RequestContext &where, const Texts &words);

// That a time-out as long as the poll interval stretched it: empty while the poll timer
// keeps the interval the rules give.
QString stretchNote(const Acquisition &acquisition, std::chrono::milliseconds pollInterval,
                    const Texts &words);

// Polls in a row that got nothing usable back, the line's fault more likely than the module's.
constexpr int kHintRun = 3;
bool countsTowardRun(const Poll &poll);
struct FailureRun {
    int length = 0;
    void record(const Poll &poll) { length = countsTowardRun(poll) ? length + 1 : 0; }
};
// What to check, and the scan of this port; empty for a run shorter than kHintRun.
QString hintLine(int run, const RequestContext &where, const Texts &words);
// What to check or do about a cause, with the port of a command to type as the shell reads
// it; empty where nothing is to be done.
QString causeAdvice(modbus::Cause cause, const RequestContext &where, const Texts &words);

bool isAddressWrite(const QByteArray &request);
// What the address write sent, what its answer or silence means, and what to do next.
QString writeOnceLines(const Poll &poll, const Texts &words);

// The cause with what was asked, the bytes received, the hint after a bad run of reads or
// what to do after the address write, and the counters.
QString contextDescription(const Poll &poll, const Counters &counters, const RequestContext &where,
                           int run, const Texts &words);

} // namespace corvane
