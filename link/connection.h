// Connect and Disconnect: the port chosen, the probe before the open, and the state the
// window shows.
#pragma once

#include "link/serialline.h"

namespace corvane {

class Connection : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Open };

    explicit Connection(SerialLine &line, QObject *parent = nullptr);

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    // A Connect to a device on the network is under way: it ends in stateChanged or failed.
    bool connecting() const { return m_connecting != 0; }
    // The port list entry last chosen (COM1 is 1, none 0) and the port open (0: none).
    int chosenPort() const { return m_chosen; }
    int openPort() const { return isOpen() ? m_openPort : 0; }
    // Why the last open failed; empty after one that worked.
    const std::optional<LinkError> &lastError() const { return m_error; }

    // Probes port, then opens it with settings; closes the open port first. settings empty:
    // they could not be made from what the user chose. false with failed() signalled; a
    // device on the network answers later, with stateChanged() or failed().
    bool open(int port, const std::optional<LineSettings> &settings);
    void close();
    // The open port takes other settings: a serial server's on the same connection, which
    // answers later as a Connect to it does; another port is opened again. False when no
    // port is open.
    bool change(const LineSettings &settings);
    // A port chosen: closes the open port when it is another.
    void choose(int port);

signals:
    void stateChanged(corvane::Connection::State state);
    // Connect failed; the state stays Closed.
    void failed(const corvane::LinkError &error);

private:
    void setState(State s);
    bool fail(const LinkError &error);
    bool openNetwork(int port, const std::optional<LineSettings> &settings);
    void networkOpened();
    void networkFailed();

    SerialLine &m_line;
    State m_state = State::Closed;
    int m_chosen = 0;
    int m_openPort = 0;
    int m_connecting = 0; // the port of a network connect under way
    std::optional<LinkError> m_error;
};

} // namespace corvane
