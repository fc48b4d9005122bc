// The set-up of the tests of the serial line, its locks and Connect: a pseudo-terminal as
// COM3 in a scratch folder whose com.txt chooses COM3 at 9600 baud, COM1 to COM9 else naming
// no device; the processes and lock files a test makes are gone at its end.
#pragma once

#include "app/frmmain.h"
#include "helpers.h"
#include "link/serialline.h"
#include "ptyfixture.h"

#include <QProcess>
#include <QtTest>
#include <ctime>
#include <memory>
#include <vector>

// The CPU time this process has used, in seconds.
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class PortTest : public QObject
{
protected:
    void setUp()
    {
        m_dir = std::make_unique<WorkDir>();
        m_dir->writeSettings("3\r\n9600\r\n");
        m_pty = std::make_unique<Pty>();
        for (int n = 1; n <= corvane::kLastPort; ++n)
            qputenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)),
                    QByteArray("/nonexistent/tty") + QByteArray::number(n));
        qputenv("CORVANE_COM3", m_pty->path().toLocal8Bit());
    }

    void tearDown()
    {
        for (const std::unique_ptr<QProcess> &p : m_children) {
            p->closeWriteChannel();
            p->kill();
            p->waitForFinished();
        }
        m_children.clear();
        for (const QString &f : std::as_const(m_lockFiles))
            QFile::remove(f);
        m_lockFiles.clear();
        m_pty.reset();
        m_dir.reset();
        verifyNoTopLevelWidgets();
    }

    std::unique_ptr<corvane::frmmain> window(const corvane::Edition &e = corvane::english())
    {
        auto w = std::make_unique<corvane::frmmain>(e);
        m_window = w.get();
        return w;
    }
    void click(QPushButton *b) { b->click(); }
    // An entry of the port list chosen, as a click on it does.
    void choose(int index)
    {
        QComboBox *list = m_window->controls().Combo1;
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    bool lockDirectoryUsable() const
    {
        const QFileInfo dir(QStringLiteral("/var/lock"));
        return dir.isDir() && dir.isWritable();
    }
    QString lockFile(const QString &device) const
    {
        return QStringLiteral("/var/lock/") + corvane::uucpLockName(device);
    }
    // recent: written now rather than an hour ago
    void writeLockFile(const QString &device, const QByteArray &content, bool recent = false)
    {
        // Our pty's number is ours alone while it lives: a lock already there is stale.
        const QString path = lockFile(device);
        QFile::remove(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        m_lockFiles << path;
        QCOMPARE(f.write(content), content.size());
        QVERIFY(f.flush());
        if (recent)
            return;
        // Taken an hour ago: QLockFile trusts no file younger than 30 s that it cannot read.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    }

    // A live process of the test's own, ended at the end of the test.
    qint64 startSleeper()
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("sleep"), {QStringLiteral("60")});
        if (!p->waitForStarted())
            return 0;
        const qint64 pid = p->processId();
        m_children.push_back(std::move(p));
        return pid;
    }
    qint64 deadPid()
    {
        QProcess p;
        p.start(QStringLiteral("true"));
        if (!p.waitForStarted())
            return 0;
        const qint64 pid = p.processId();
        p.waitForFinished();
        return pid;
    }
    // Another program that holds an flock on the device until the end of the test; its PID.
    qint64 holdFlock(const QString &device)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("flock"),
                 {QStringLiteral("-x"), QStringLiteral("-o"), device, QStringLiteral("sh"),
                  QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
        if (!p->waitForStarted())
            return 0;
        QProcess *raw = p.get();
        m_children.push_back(std::move(p));
        QByteArray out;
        while (!out.contains("locked") && raw->waitForReadyRead(5000))
            out += raw->readAllStandardOutput();
        return out.contains("locked") ? raw->processId() : 0;
    }

    std::vector<std::unique_ptr<QProcess>> m_children;
    QStringList m_lockFiles;
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<Pty> m_pty;
    corvane::frmmain *m_window = nullptr;
};
