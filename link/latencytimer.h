// A USB serial adapter's latency timer: how long it holds received bytes before it hands
// them over, which can hide the silences between frames.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The adapter's latency timer in milliseconds, from
// ROOT/bus/usb-serial/devices/ttyUSBn/latency_timer for the device (a link to it followed);
// nothing where the device has none, as a pseudo-terminal or an adapter of another kind.
std::optional<int> latencyTimerMs(const QString &device, const QString &sysfsRoot = "/sys");

// Whether a timer of that many milliseconds hides a silence of silentNs.
constexpr bool hidesSilence(int latencyMs, qint64 silentNs)
{
    return qint64(latencyMs) * 1000000 > silentNs;
}

// What to say then: that frames are found by their structure all the same, and how to set
// the timer to 1 ms for now (its sysfs file) and for good (a udev rule).
QString latencyHint(const QString &device, int latencyMs, qint64 silentNs);

} // namespace corvane
