# pymodbus as a master, for the simulator's tests: the operations of modbuspeer.cpp, one
# line each, the values read, "ok", or "error: " and the exception's name. DEVICE may be
# mbtcp://HOST:PORT, the simulator's Modbus TCP port.
#   python3 pymodbuspeer.py DEVICE OP [+ OP ...]
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient

NAMES = {1: "Illegal function", 2: "Illegal data address", 3: "Illegal data value"}


def result(reply, values):
    if reply.isError():
        code = getattr(reply, "exception_code", None)
        return "error: " + NAMES.get(code, "no reply")
    return " ".join(str(v) for v in reply.registers) if values else "ok"


def main():
    device = sys.argv[1]
    if device.startswith("mbtcp://"):
        host, port = device[len("mbtcp://"):].rsplit(":", 1)
        client = ModbusTcpClient(host, port=int(port), timeout=1)
    else:
        # pymodbus 3.0.0rc1 hears no reply at all with a time-out below a second.
        client = ModbusSerialClient(device, baudrate=9600, parity="N", timeout=1)
    if not client.connect():
        sys.exit("pymodbuspeer: cannot open " + sys.argv[1])
    slave = 1
    ops, op = [], []
    for word in sys.argv[2:] + ["+"]:
        if word == "+":
            ops += [op] if op else []
            op = []
        else:
            op.append(word)
    for what, *args in ops:
        n = [int(a) for a in args]
        if what == "slave":
            slave = n[0]
            print("ok")
        elif what == "read":
            print(result(client.read_holding_registers(n[0], n[1], slave=slave), True))
        elif what == "input":
            print(result(client.read_input_registers(n[0], n[1], slave=slave), True))
        elif what == "write":
            print(result(client.write_register(n[0], n[1], slave=slave), False))
        elif what == "writes":
            print(result(client.write_registers(n[0], n[1:], slave=slave), False))
        elif what == "coils":
            print(result(client.read_coils(n[0], n[1], slave=slave), False))
        elif what == "coil":
            print(result(client.write_coil(n[0], bool(n[1]), slave=slave), False))
        else:
            print("error: unknown operation " + what)
        sys.stdout.flush()
    client.close()


main()
