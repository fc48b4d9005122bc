// What many tests share: message boxes answered, a scratch folder with com.txt, port choices, a
// bare environment; and the fakes (fakes.h).
#pragma once

#include "fakes.h"
#include "link/portmap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

// Answers every modal message box that opens while it lives, with its only button,
// and records what each one showed.
class MessageBoxWatcher
{
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    MessageBoxWatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    const QList<Seen> &seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList t;
        for (const Seen &s : m_seen)
            t << s.text;
        return t;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen s{box->windowTitle(), box->text(), box->icon(), {}};
        const auto buttons = box->buttons();
        for (QAbstractButton *b : buttons)
            s.buttons << b->text();
        m_seen << s;
        if (!buttons.isEmpty())
            buttons.first()->click();
    }

    QTimer m_timer;
    QList<Seen> m_seen;
};

// A scratch working directory, the settings file inside it, restored on destruction.
class WorkDir
{
public:
    WorkDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    QString path(const QString &name = QStringLiteral("com.txt")) const
    {
        return m_dir.filePath(name);
    }
    void writeSettings(const QByteArray &bytes) const
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readSettings() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Runs program in dir without this process's CORVANE_COMn, the event loop running meanwhile
// so that a server the test plays answers from this process; its status and its output.
inline void runWithEventLoop(const QString &program, const QString &dir,
                             const QStringList &arguments, int &exitCode, QString &out,
                             QString &err)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int n = 1; n <= corvane::kLastPort; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(program, arguments);
    QVERIFY(p.waitForStarted());
    QVERIFY(finished.wait(60000));
    exitCode = p.exitCode();
    out = QString::fromUtf8(p.readAllStandardOutput());
    err = QString::fromUtf8(p.readAllStandardError());
}

inline void verifyNoTopLevelWidgets()
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto widgets = QApplication::topLevelWidgets();
    QStringList names;
    for (QWidget *w : widgets)
        names << QString::fromLatin1(w->metaObject()->className()) + "/" + w->objectName();
    QVERIFY2(widgets.isEmpty(), qPrintable(names.join(", ")));
}

// COM choices written "N=DEVICE", by number.
inline QMap<int, QString> portChoices(const QStringList &list)
{
    QMap<int, QString> m;
    for (const QString &c : list)
        m.insert(c.section(QLatin1Char('='), 0, 0).toInt(), c.section(QLatin1Char('='), 1));
    return m;
}

// This process's environment without a display, and without CORVANE_COMn.
inline QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (int n = 1; n <= corvane::kLastPort; ++n)
        env.remove(QStringLiteral("CORVANE_COM%1").arg(n));
    return env;
}
