// SIGINT and SIGTERM as a request to end, handed to the event loop.
#pragma once

#include <QObject>
#include <initializer_list>

namespace corvane {

// The signals given ask the program to end, through the event loop, so that it ends the
// way it always does; a second one ends the process at once. One object per process.
class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);

    bool requested() const { return m_requested; }

signals:
    void endRequested();

private:
    void onWake();

    bool m_requested = false;
};

} // namespace corvane
