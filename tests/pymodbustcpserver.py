# pymodbus as a Modbus TCP server, for the gateway tests: a module at each unit id given,
# eight holding registers from 0 (voltage 230.00 V plus the unit's number in hundredths,
# current 1.50 A, 25 degrees), on 127.0.0.1 at a port the system picks, which it prints.
#   python3 pymodbustcpserver.py UNIT...
import asyncio
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import ModbusTcpServer


async def main():
    slaves = {}
    for unit in (int(u) for u in sys.argv[1:]):
        # pymodbus 3.0 counts a block's addresses from 1 unless zero_mode: the leading 0.
        registers = [0, 23000 + unit, 150, 25, 0, 0, 0, 0, 0]
        slaves[unit] = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, registers))
    server = ModbusTcpServer(ModbusServerContext(slaves=slaves, single=False),
                             address=("127.0.0.1", 0))
    serving = asyncio.create_task(server.serve_forever())
    while server.server is None:
        await asyncio.sleep(0.01)
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await serving


asyncio.run(main())
