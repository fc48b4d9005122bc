/*
 * Puts the comparison of the device that went with the one that came back into one line of the
 * edition's words.
 */
#include "devicechange.h"

namespace corvane {

namespace {
QString deviceText(const DeviceIdentity &d, const Texts &w)
{
    return d.serial.isEmpty() ? d.path : w.deviceSerial.str().arg(d.path, d.serial);
}
} // namespace

QString deviceChangeLine(const QString &name, const DeviceIdentity &before,
                         const DeviceIdentity &after, const Texts &w)
{
    switch (deviceChange(before, after)) {
    case DeviceChange::None:
        break;
    case DeviceChange::Moved:
        // The adapter is the same one, so its earlier path is enough; another device is told with
        // both serial numbers.
        return w.deviceMoved.str().arg(name, deviceText(after, w), before.path);
    case DeviceChange::Other:
        return w.deviceChanged.str().arg(name, deviceText(after, w), deviceText(before, w));
    }
    return {};
}

} // namespace corvane
