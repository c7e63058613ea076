"""A runtime service built on grpcio, independent of our C++ code: raw generic handlers that
print each request and answer as the script (JSON, first argument) says.

Script: {"Method": {"reply": "<hex>"} | {"code": "UNAVAILABLE", "details": "text"}
                   | {"silent": true}}; methods not named answer an empty reply.
Prints "PORT <n>" once listening, then "CALL <Method> <request hex> <peer>" per request.
Stops when its standard input closes.
"""

import json
import sys
import threading
from concurrent import futures

import grpc

METHODS = ("Deploy", "Start", "Stop", "Step", "ForceVariable", "UnforceVariable")


def handler_for(method, script, lock):
    def handle(request, context):
        with lock:
            print(f"CALL {method} {request.hex().upper() or '-'} {context.peer()}", flush=True)
        answer = script.get(method, {})
        if answer.get("silent"):
            done = threading.Event()
            context.add_callback(done.set)
            done.wait()
            return b""
        if "code" in answer:
            context.abort(getattr(grpc.StatusCode, answer["code"]), answer.get("details", ""))
        return bytes.fromhex(answer.get("reply", ""))

    # No (de)serializers: handlers see and return the raw message bytes.
    return grpc.unary_unary_rpc_method_handler(handle)


def main():
    script = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    lock = threading.Lock()
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=8))
    handlers = {m: handler_for(m, script, lock) for m in METHODS}
    server.add_generic_rpc_handlers(
        (grpc.method_handlers_generic_handler("plc_runtime.PlcRuntime", handlers),))
    port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    print(f"PORT {port}", flush=True)
    sys.stdin.read()
    server.stop(0)


if __name__ == "__main__":
    main()
