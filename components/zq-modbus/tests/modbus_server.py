#!/usr/bin/python3
"""Modbus TCP server with a known register map, for the client tests.

Usage: modbus_server.py PORT_FILE LOG_FILE
Listens on 127.0.0.1 at a free port and writes that port to PORT_FILE once it accepts.

Map of unit 1 (zero-based addresses); requests to other unit ids get no answer:
  holding registers 0..1099  1000 + address, except 30 = 0x0001, 31 = 0x0000, 32 = 0xFFFF
  input registers   0..99    5000 + address
  coils             0..63    on where address % 3 == 0
  discrete inputs   0..63    on where address is odd
  coils 40..63 refuse write single coil (IllegalDataAddress); write multiple coils works there
  holding register 90 answers every write with the exception whose code is the value written

Each request that reaches the map is logged to LOG_FILE as "check FC ADDRESS COUNT", and the
values it stores as "set FC ADDRESS VALUE...", one line each, flushed at once.
"""

import asyncio
import logging
import os
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.pdu import ExceptionResponse
from pymodbus.server.async_io import ModbusTcpServer

SINGLE_COIL_REFUSED_FROM = 40
EXCEPTION_REGISTER = 90


class LoggingUnit(ModbusSlaveContext):
    def __init__(self, log, **kwargs):
        super().__init__(zero_mode=True, **kwargs)
        self.log = log

    def write_line(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def validate(self, fc_as_hex, address, count=1):
        self.write_line(f"check {fc_as_hex} {address} {count}")
        if fc_as_hex == 5 and address >= SINGLE_COIL_REFUSED_FROM:
            return False
        return super().validate(fc_as_hex, address, count)

    def setValues(self, fc_as_hex, address, values):
        self.write_line(f"set {fc_as_hex} {address} " + " ".join(str(int(v)) for v in values))
        super().setValues(fc_as_hex, address, values)


def register_map(log):
    holding = [1000 + address for address in range(1100)]
    holding[30:33] = [0x0001, 0x0000, 0xFFFF]
    return LoggingUnit(
        log,
        hr=ModbusSequentialDataBlock(0, holding),
        ir=ModbusSequentialDataBlock(0, [5000 + address for address in range(100)]),
        co=ModbusSequentialDataBlock(0, [address % 3 == 0 for address in range(64)]),
        di=ModbusSequentialDataBlock(0, [address % 2 == 1 for address in range(64)]),
    )


def answer_with_exception(response):
    if response.function_code == 6 and response.address == EXCEPTION_REGISTER:
        rejected = ExceptionResponse(6, response.value)
        rejected.transaction_id = response.transaction_id
        rejected.unit_id = response.unit_id
        return rejected, False
    return response, False


async def serve(port_file, log_file):
    with open(log_file, "a", encoding="ascii") as log:
        context = ModbusServerContext(slaves={1: register_map(log)}, single=False)
        server = ModbusTcpServer(context, address=("127.0.0.1", 0),
                                 response_manipulator=answer_with_exception)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        with open(port_file + ".tmp", "w", encoding="ascii") as out:
            out.write(str(port))
        os.replace(port_file + ".tmp", port_file)
        await task


if __name__ == "__main__":
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    asyncio.run(serve(sys.argv[1], sys.argv[2]))
