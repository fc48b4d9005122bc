// Connect and Disconnect: the port chosen, the probe before the open, and the state the
// window shows.
#pragma once

#include "link/portline.h"

namespace corvane {

class Connection : public QObject
{
    Q_OBJECT
public:
    // Connecting: a device on the network is being reached, or takes other settings; the
    // window shows it as Closed.
    enum class State { Closed, Connecting, Open };

    explicit Connection(PortLine &line, QObject *parent = nullptr);

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    // A Connect to a device on the network is under way: it ends in stateChanged or failed.
    bool connecting() const { return m_state == State::Connecting; }
    // The port list entry last chosen (COM1 is 1, none 0) and the port open (0: none).
    int chosenPort() const { return m_chosen; }
    int openPort() const { return isOpen() ? m_port : 0; }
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
    // The port opened, or is no longer open: closed, or Connecting while it takes other
    // settings. A Connect that starts or fails while Closed does not change what the window
    // shows, and is not signalled here.
    void stateChanged(corvane::Connection::State state);
    // Connect failed; the state is Closed.
    void failed(const corvane::LinkError &error);

private:
    void setState(State s);
    bool fail(const LinkError &error);
    bool openLater(int port, const std::optional<LineSettings> &settings);
    void openedLater();
    void failedLater();

    PortLine &m_line;
    State m_state = State::Closed;
    int m_chosen = 0;
    int m_port = 0; // the port open or being connected
    std::optional<LinkError> m_error;
};

} // namespace corvane
