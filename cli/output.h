// The tool's standard output, written a whole line or nothing where the system allows, its
// failure told with the system's reason; and its messages on standard error.
#pragma once

#include <QString>

namespace corvane::cli {

// Text on standard output, at once. False when it could not be written, now or before: the
// first failure is told on standard error with the system's reason, and nothing is written
// after it, so that what went out has no gap.
bool printOut(const QString &text);
// Whether standard output has failed, and the lines that were not written since, the first
// one's included.
bool outputFailed();
int linesNotWritten();

// A message on standard error after the program's name.
void printErr(const QString &message);

} // namespace corvane::cli
