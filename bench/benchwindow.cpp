// The window of one edition, driven for the benchmark: it connects, polls and reports on
// standard output what the benchmark cannot see from outside.
//   benchwindow e|c startup|idle|poll
#include "app/frmmain.h"

#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <ctime>

using namespace corvane;

// CLOCK_MONOTONIC has one origin for the whole machine, so a time printed here can be compared
// with one another process takes from the same clock.
static long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void report(const char *what, const QString &value)
{
    std::printf("%s %s\n", what, qPrintable(value));
    // Standard output to a pipe is buffered in blocks; without the flush a line could wait there
    // until the process exits.
    std::fflush(stdout);
}

class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(bool quit) : m_quit(quit) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A window can be exposed many times; m_seen lets the first one alone be reported. The
        // quit is queued, so this event is still delivered before the loop ends.
        if (e->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            report("exposed", QString::number(monotonicNs()));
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
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const Edition &edition = argv[1][0] == 'c' ? chinese() : english();
    const QByteArray mode = argv[2];
    frmmain w(edition);
    const Controls &c = w.controls();
    ExposeWatch watch(mode == "startup");
    // windowHandle() is null until winId() has created the native window, and the filter must be
    // in place before showing, or the first expose could be missed.
    w.winId();
    w.windowHandle()->installEventFilter(&watch);
    // Clearing the box emits textChanged too, so empty text is not reported.
    QObject::connect(c.Text1_0, &QPlainTextEdit::textChanged, [&] {
        if (!c.Text1_0->toPlainText().isEmpty())
            report("sent", QString::number(monotonicNs()));
    });
    QObject::connect(c.Message_Show, &QPlainTextEdit::textChanged, [&] {
        if (!c.Message_Show->toPlainText().isEmpty())
            report("status", w.acquisition().lastCheck().good() ? "good" : "bad");
    });
    w.showCentred();
    if (mode == "poll") {
        c.Command1->click();
        if (!w.comm().PortOpen())
            return 1;
        c.Command_OK3->click();
    }
    report("ready", QString());
    return app.exec();
}
