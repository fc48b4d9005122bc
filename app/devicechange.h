// What the window says when the name of a device that came back leads to another one.
#pragma once

#include "link/devicewatch.h"
#include "text/edition.h"

namespace corvane {

// The line that tells that name, back after the device went away, leads to another device
// or to the same adapter at another path; empty when nothing tells them apart.
QString deviceChangeLine(const QString &name, const DeviceIdentity &before,
                         const DeviceIdentity &after, const Texts &words);

} // namespace corvane
