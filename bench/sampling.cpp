#include "sampling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace corvane::bench {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// CPU seconds of a process: the run time of its threads, to the nanosecond, where the
// kernel keeps it; otherwise user and system time, in clock ticks.
double cpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return NAN;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    bool found = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly)) {
            ns += f.readAll().split(' ').value(0).toDouble();
            found = true;
        }
    }
    if (found)
        return ns / 1e9;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// CPU seconds of every process on the machine, from /proc/stat.
double machineBusySeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> cpu = f.readLine().simplified().split(' ');
    // user nice system idle iowait irq softirq steal: all but idle and iowait are work
    double busy = 0;
    for (int i : {1, 2, 3, 6, 7, 8})
        busy += cpu.value(i).toDouble();
    return busy / double(sysconf(_SC_CLK_TCK));
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    const QList<QByteArray> v = f.readAll().split(' ');
    return QStringLiteral("%1, %2, %3")
        .arg(QString::fromLatin1(v.value(0)), QString::fromLatin1(v.value(1)),
             QString::fromLatin1(v.value(2)));
}

double loadAverage1()
{
    return loadAverage().section(QLatin1Char(','), 0, 0).toDouble();
}

double statusKb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return NAN;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble();
    }
    return NAN;
}

CpuWindow::CpuWindow(qint64 pid, const QList<qint64> &ours, qint64 server)
    : m_pid(pid), m_ours(ours), m_server(server)
{
    m_ours << pid << QCoreApplication::applicationPid();
    m_t0 = monotonicNs();
    m_cpu0 = cpuSeconds(pid);
    m_server0 = cpuSeconds(server);
    m_all0 = machineBusySeconds();
    m_owned0 = owned();
}

void CpuWindow::end()
{
    m_minutes = double(monotonicNs() - m_t0) / 60e9;
    m_cpu = cpuSeconds(m_pid) - m_cpu0;
    m_serverCpu = cpuSeconds(m_server) - m_server0;
    m_others = (machineBusySeconds() - m_all0) - (owned() - m_owned0);
}

// Clock ticks against nanoseconds: a quiet machine can come out a hair below zero.
double CpuWindow::othersCores() const
{
    return std::max(0.0, m_others / (m_minutes * 60));
}

double CpuWindow::owned() const
{
    double s = 0;
    for (qint64 p : m_ours) {
        const double c = cpuSeconds(p);
        if (!std::isnan(c))
            s += c;
    }
    return s;
}

} // namespace corvane::bench
