/*
 * Turns a LinkError into text by nesting: errorWords calls detailWords, which calls reasonWords,
 * which adds hintWords for a refused permission. Each switch leaves by break for the kind without
 * edition text, and the fallback follows it.
 */
#include "linkwords.h"

#include "link/shellword.h"

namespace corvane {

QString hintWords(const AccessHint &h, const Texts &w)
{
    switch (h.kind) {
    case AccessHint::Kind::None:
        break;
    case AccessHint::Kind::JoinGroup:
        return w.hintJoinGroup.str().arg(shellWord(h.group), shellWord(h.user));
    case AccessHint::Kind::NewLogin:
        return w.hintNewLogin.str().arg(h.user, h.group);
    case AccessHint::Kind::OwnerOnly:
        return w.hintOwnerOnly.str().arg(h.owner);
    }
    return {};
}

QString reasonWords(const LinkError &e, const Texts &w)
{
    using Kind = SystemReason::Kind;
    const SystemReason &s = e.said;
    const QString host = s.server.host, port = QString::number(s.server.port);
    switch (s.kind) {
    case Kind::Other:
        break;
    case Kind::NoSuchDevice:
        return w.reasonNoSuchDevice.str();
    case Kind::PermissionDenied:
        // Joined with nothing between, so a hint's text must bring its own leading space or
        // punctuation; without a hint the empty string adds nothing.
        return w.reasonPermission.str() + hintWords(s.hint, w);
    case Kind::Busy:
        // A pid of 0 or less selects the text that names no process.
        return s.pid > 0 ? w.reasonBusyPid.str().arg(s.pid) : w.reasonBusy.str();
    case Kind::Refused:
        return w.reasonRefused.str().arg(host, port);
    case Kind::HostNotFound:
        return w.reasonHostNotFound.str().arg(host, port);
    case Kind::NoConnection:
        // One arg call fills all three places in a single pass, so a "%1" inside host is not
        // replaced again.
        return w.reasonNoConnection.str().arg(host, port, QString::number(s.seconds));
    }
    return e.why;
}

QString detailWords(const LinkError &e, const Texts &w)
{
    // The system's own words keep the system's punctuation.
    if (e.said.kind == SystemReason::Kind::Other)
        return e.detail();
    const QString what = e.device.isEmpty() ? QStringLiteral("COM%1").arg(e.port) : e.device;
    return w.reasonDetail.str().arg(what, reasonWords(e, w));
}

QString errorWords(const LinkError &e, const Texts &w)
{
    const QString detail = detailWords(e, w);
    // Without a device, detailWords has already put COM3 for port 3 into a known reason, so no
    // prefix is added.
    return e.device.isEmpty() ? detail : QStringLiteral("COM%1 ").arg(e.port) + detail;
}

} // namespace corvane
