// A failure of the link in an edition's words: the reasons a technician meets most in its
// language, and what to do about a refused device; any other in the system's words.
#pragma once

#include "link/linkerror.h"
#include "text/edition.h"

namespace corvane {

// The reason alone: "busy, locked by PID 1234", "正被占用，由进程 1234 锁定".
QString reasonWords(const LinkError &error, const Texts &words);
// What to do about a device the system refuses, after its reason; empty for none.
QString hintWords(const AccessHint &hint, const Texts &words);
// With the device before it: "/dev/ttyUSB0: no such device".
QString detailWords(const LinkError &error, const Texts &words);
// With the COM number in front: "COM3 /dev/ttyUSB0: no such device".
QString errorWords(const LinkError &error, const Texts &words);

} // namespace corvane
