// What the kernel counts for a process and for the machine: CPU time, memory and load.
#pragma once

#include <QList>
#include <QString>
#include <cmath>

namespace corvane::bench {

long long monotonicNs();
// CPU seconds of a process; NaN when it is not there.
double cpuSeconds(qint64 pid);
// CPU seconds of every process on the machine.
double machineBusySeconds();
// The load average over 1, 5 and 15 minutes, as text; and over 1 minute.
QString loadAverage();
double loadAverage1();
// A figure in kB from /proc/PID/status, such as "VmHWM:".
double statusKb(qint64 pid, const char *key);

// CPU over a stretch of time: ours, the X server's, and that of every other process.
class CpuWindow
{
public:
    // ours: the processes started for the run, not counted among the others.
    CpuWindow(qint64 pid, const QList<qint64> &ours, qint64 server);
    void end();
    double perMinute() const { return m_cpu / m_minutes; }
    double seconds() const { return m_cpu; }
    double serverPerMinute() const { return m_serverCpu / m_minutes; }
    double othersCores() const;

private:
    double owned() const;

    qint64 m_pid;
    QList<qint64> m_ours;
    qint64 m_server;
    long long m_t0 = 0;
    double m_cpu0 = NAN, m_server0 = NAN, m_all0 = NAN, m_owned0 = NAN;
    double m_minutes = NAN, m_cpu = NAN, m_serverCpu = NAN, m_others = NAN;
};

} // namespace corvane::bench
