#include "signals.h"

#include "acquisition/endsignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>
#include <csignal>

namespace corvane {

namespace {

void closeWindowOnce(QWidget *window)
{
    // A closed window is hidden; closing it again would run the close handler again.
    if (window->isVisible())
        window->close();
}
} // namespace

void closeWindowOnSessionEnd(QWidget *window)
{
    const auto close = [window] { closeWindowOnce(window); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, close);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, window, close);
#endif
}

void closeWindowOnEndSignals(QWidget *window)
{
    auto *end = new EndSignals({SIGTERM, SIGHUP, SIGINT}, window);
    QObject::connect(end, &EndSignals::endRequested, window, [window] { closeWindowOnce(window); });
}

} // namespace corvane
