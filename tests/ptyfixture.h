// A pseudo-terminal the test makes and plays the other end of.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal made by the test: the program opens the device, the test plays the
// other end.
class Pty
{
public:
    Pty()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            qFatal("openpty failed");
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    QString path() const { return m_path; }

    void write(const QByteArray &bytes)
    {
        QVERIFY(::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }

    // What the program has written so far.
    QByteArray read()
    {
        QByteArray all;
        char buf[4096];
        ssize_t n;
        while (m_master >= 0 && (n = ::read(m_master, buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        return all;
    }

    // Waits, running the event loop, until n bytes have come or the time is up.
    QByteArray readBytes(int n, int timeoutMs = 2000)
    {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (all.size() < n && t.elapsed() < timeoutMs) {
            all += read();
            if (all.size() < n)
                QTest::qWait(2);
        }
        return all;
    }

    // The device goes away, as when an adapter is pulled.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// In a program's process before it starts: it inherits no descriptor of the test's, such as
// the module's end of a pty, which would keep the line up after the module unplugs.
inline void inheritNothing()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}
