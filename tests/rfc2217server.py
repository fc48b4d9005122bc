#!/usr/bin/python3
# pyserial's RFC 2217 server (serial.rfc2217.PortManager) for a serial device, as Debian's
# python3-serial example rfc2217_server.py runs it: one client at a time, the device read
# with a 3 s time-out, so that a closed connection is noticed only once that read ends.
# Listens on 127.0.0.1 at a port the system picks and prints it. A pseudo-terminal's modem
# lines, which it has not, read as off.
#   rfc2217server.py DEVICE
import socket
import sys
import threading

import serial
import serial.rfc2217


class PtySerial(serial.Serial):
    # A pseudo-terminal has no modem lines: they read as off.
    def _line(self, name):
        try:
            return getattr(serial.Serial, name).fget(self)
        except OSError:
            return False

    cts = property(lambda self: self._line('cts'))
    dsr = property(lambda self: self._line('dsr'))
    ri = property(lambda self: self._line('ri'))
    cd = property(lambda self: self._line('cd'))


def serve(ser, client):
    lock = threading.Lock()

    class Connection:
        def write(self, data):
            with lock:
                client.sendall(data)

    manager = serial.rfc2217.PortManager(ser, Connection())
    alive = [True]

    def reader():
        while alive[0]:
            try:
                data = ser.read(ser.in_waiting or 1)
                if data:
                    Connection().write(b''.join(manager.escape(data)))
            except (socket.error, serial.SerialException):
                break
        alive[0] = False

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    while alive[0]:
        try:
            data = client.recv(1024)
        except socket.error:
            break
        if not data:
            break
        ser.write(b''.join(manager.filter(data)))
    alive[0] = False
    thread.join()
    client.close()


def main():
    ser = PtySerial()
    ser.port = sys.argv[1]
    ser.timeout = 3
    ser.open()
    settings = ser.get_settings()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        print('connected', flush=True)
        try:
            serve(ser, client)
        except OSError:
            client.close()  # a client that went at once
        ser.apply_settings(settings)


if __name__ == '__main__':
    main()
