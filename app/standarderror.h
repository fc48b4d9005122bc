// What the window programs write on standard error, all through here.
#pragma once

#include <QString>

namespace corvane {

// "PROGRAM: LINE" on standard error, at once.
void printErr(const char *program, const QString &line);
// Text as it is, which ends its lines itself, such as the options' own messages.
void writeErr(const QString &text);

} // namespace corvane
