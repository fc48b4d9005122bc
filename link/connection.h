#pragma once

#include "link/mscomm.h"

namespace corvane {

// Connect, Disconnect and the chosen port. The state is its own; the window shows it.
class Connection : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Open };

    explicit Connection(MSComm &comm, QObject *parent = nullptr);

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    // A Connect to a device on the network is under way: it ends in stateChanged or failed.
    bool connecting() const { return m_connecting != 0; }
    // The port list entry last chosen (COM1 is 1, none 0) and the port open (0: none).
    qint16 Com_Port() const { return m_comPort; }
    qint16 Port_Flag() const { return isOpen() ? m_openPort : 0; }

    // Opens port with settings, or closes the open port. settings empty: they could not
    // be made from what the user chose.
    void Command1_Click(qint16 port, const std::optional<LineSettings> &settings);
    void Combo1_Click(qint16 port);
    void Disconnect();

signals:
    void stateChanged(corvane::Connection::State state);
    // Connect failed with the component's error number; the state stays Closed. detail:
    // the COM number, the device and the system's reason, as "COM3 /dev/ttyUSB0: busy".
    void failed(int errorNumber, const QString &detail);

private:
    bool Check_Port(qint16 port);
    bool Open_Port(qint16 port, const LineSettings &settings);
    void setState(State s);
    void fail(qint16 port, int errorNumber, const QString &reason);
    void connectNetwork(qint16 port, const std::optional<LineSettings> &settings);
    void networkOpened();
    void networkFailed();

    MSComm &MSComm1;
    State m_state = State::Closed;
    qint16 m_comPort = 0;
    qint16 m_openPort = 0;
    qint16 m_connecting = 0; // the port of a network connect under way
};

} // namespace corvane
