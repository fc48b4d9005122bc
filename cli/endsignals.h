#pragma once

#include <QObject>

namespace corvane::cli {

// SIGINT and SIGTERM ask the running command to end, through the event loop; a second one
// ends the process at once. One object per process.
class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);

    bool requested() const { return m_requested; }

signals:
    void endRequested();

private:
    void onWake();

    bool m_requested = false;
};

} // namespace corvane::cli
