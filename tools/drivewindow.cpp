// The window of one edition, driven from outside for the benchmark and the screenshots:
// it connects, polls and reports on standard output what cannot be seen from outside.
//   drivewindow e|c startup|idle|poll|quiet   idle: connected, not polling;
//                                        quiet: polling, reporting nothing per poll
//   drivewindow e|c shot FILE    a picture of the window, frame included, once it reads
#include "app/frmmain.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace corvane;

static long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// One line, in one write: the benchmark measures this process's CPU while it reports.
static void report(const char *what, const char *value = "")
{
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s %s\n", what, value);
    if (n > 0 && ::write(STDOUT_FILENO, line, size_t(qMin(n, int(sizeof line) - 1))) < 0)
        std::perror("drivewindow");
}

static void reportTime(const char *what)
{
    char value[24];
    std::snprintf(value, sizeof value, "%lld", monotonicNs());
    report(what, value);
}

// Reports each poll tick before the window's handler sends its request.
class TickWatch : public QObject
{
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Timer)
            reportTime("tick");
        return QObject::eventFilter(o, e);
    }
};

class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(bool quit) : m_quit(quit) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            reportTime("exposed");
            if (m_quit)
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_quit;
    bool m_seen = false;
};

int main(int argc, char *argv[])
{
    prepareDisplay();
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    // The edition by its program's name, or by the letter the name ends in.
    const Edition *chosen = editionByProgram(QString::fromLocal8Bit(argv[1]));
    for (const Edition *e : editions()) {
        if (!chosen && QByteArray(e->program).endsWith(QByteArray("_") + argv[1]))
            chosen = e;
    }
    if (!chosen)
        return 2;
    const Edition &edition = *chosen;
    const QByteArray mode = argv[2];
    frmmain w(edition);
    const Controls &c = w.controls();
    ExposeWatch watch(mode == "startup");
    w.winId();
    w.windowHandle()->installEventFilter(&watch);
    // The reports cost this process CPU: where only CPU is measured, none is made.
    const bool quiet = mode == "quiet";
    TickWatch ticks;
    if (!quiet)
        w.findChild<QTimer *>(QStringLiteral("pollTimer"))->installEventFilter(&ticks);
    int good = 0;
    if (!quiet)
        QObject::connect(c.Message_Show, &TextBox::textChanged, [&] {
            if (c.Message_Show->toPlainText().isEmpty())
                return;
            good += w.acquisition().lastPoll().check.good();
            report("status", w.acquisition().lastPoll().check.good() ? "good" : "bad");
            if (mode == "shot" && good == 3) {
                // Between the check and the next tick the window shows a whole poll.
                QTimer::singleShot(20, [&] {
                    const QRect f = w.frameGeometry();
                    const QPixmap shot =
                        w.screen()->grabWindow(0, f.x(), f.y(), f.width(), f.height());
                    QApplication::exit(shot.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1);
                });
            }
        });
    w.showCentred();
    if (mode == "idle" || mode == "poll" || quiet || (mode == "shot" && argc == 4)) {
        c.Command1->click();
        // A serial server on the network connects through the event loop.
        while (w.connection().connecting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!w.line().isOpen())
            return 1;
        if (mode != "idle")
            c.Command_OK3->click();
    }
    report("ready");
    // Whether a screen reader could follow: the bridge comes up once the event loop runs.
    QTimer::singleShot(1000, [] { report("accessible", QAccessible::isActive() ? "yes" : "no"); });
    return app.exec();
}
