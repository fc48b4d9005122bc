/*
 * Records why a device line failed to open or was lost.
 */
#include "deviceline.h"

namespace corvane {

bool DeviceLine::fail(const LinkError &error)
{
    m_error = error;
    return false;
}

bool DeviceLine::fail(LinkError::Reason reason, const QString &device, const QString &why)
{
    return fail(LinkError{reason, 0, device, why});
}

void DeviceLine::lose(const QString &why)
{
    m_loss.reset();
    // Built before close(), while m_path still names the device.
    if (!why.isEmpty())
        m_loss = LinkError{LinkError::Reason::Other, 0, m_path, why};
    close();
    emit deviceLost();
}

} // namespace corvane
