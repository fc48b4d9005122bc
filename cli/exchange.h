// What the commands share: their output, the times of Modbus RTU, and one request through
// the poll cycle with its outcome in words.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/context.h"
#include "acquisition/endsignals.h"
#include "cli/options.h"
#include "cli/output.h"

#include <chrono>
#include <functional>
#include <optional>

namespace corvane::cli {

// The log's lines end in CR LF, as RFC 4180 has it for a file; on standard output they
// end in LF, as the tools that read a terminal or a pipe expect.
QString withLineFeed(QString line);

// The silence Modbus RTU keeps between frames: 3.5 characters of bits, and 1.75 ms above
// 19200 baud; in whole milliseconds, rounded up.
std::chrono::milliseconds silentInterval(qint32 baud, int bits);
// Runs the event loop for that long.
void pauseFor(std::chrono::milliseconds time);

// The poll cycle's rules for the tool: its interval, the English edition's reply rule, and
// readings taken from every good read reply.
CycleRules cycleRules(std::chrono::milliseconds interval = kPollInterval);

// Starts a request through the poll cycle with send, and waits for its check; nothing
// when the cycle refused, as when the line went away, or when stopOn asked to end first.
std::optional<Poll> exchange(Acquisition &acquisition, const std::function<void()> &send,
                             const EndSignals *stopOn = nullptr);

// The same, by the cycle's end-of-reply rule: waits on until the line has kept its silence
// after the reply, so that the next request may go at once.
std::optional<Poll> exchangeToQuiet(Acquisition &acquisition, const std::function<void()> &send,
                                    const EndSignals *stopOn = nullptr);

// A poll's readings with their units, as "12.34V 1.50A 25℃".
QString readingsText(const Poll &poll);
// Why a poll came out as it did, in English.
QString causeText(const Poll &poll);
// The same, with what was asked: "No reply from address 1 at 9600 baud on /dev/ttyUSB0
// within 160 ms".
QString causeLine(const Poll &poll, const RequestContext &where);

} // namespace corvane::cli
