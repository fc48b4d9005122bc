import socket, time
for hold in (0.05, 1.0, 2.5):
    a = socket.create_connection(('127.0.0.1', 39575)); a.settimeout(5)
    t0 = time.monotonic(); g = a.recv(100); tg = time.monotonic() - t0
    time.sleep(hold); a.close(); t1 = time.monotonic()
    b = socket.create_connection(('127.0.0.1', 39575)); b.settimeout(10)
    x = b.recv(100)
    print(f"greeting {1000*tg:.1f} ms: {g.hex(' ')}; closed after {hold}s, next greeting {time.monotonic()-t1:.2f} s later")
    b.close(); time.sleep(3.5)
