// The gRPC component tests' runtime service (grpcio, scripted answers, one line per call),
// inside a private network where it can take the port the IDE always addresses, 50051.
import { join } from "node:path";
import type { PrivateNetwork } from "./privateNetwork";
import { sourceDir } from "./paths";

const SERVICE_PORT = 50051;

export async function startRuntimeService(network: PrivateNetwork, script: Record<string, unknown>) {
  const service = join(sourceDir, "components/zq-grpc/tests/runtime_service.py");
  // The service listens on a free port of its choosing; here it is held to the fixed one.
  const launcher = [
    "import runpy, sys, grpc._server as server",
    "listen = server._Server.add_insecure_port",
    `server._Server.add_insecure_port = lambda self, _: listen(self, "127.0.0.1:${SERVICE_PORT}")`,
    "sys.argv = sys.argv[1:]",
    "runpy.run_path(sys.argv[0], run_name='__main__')",
  ].join("\n");
  const peer = network.run("/usr/bin/python3", ["-c", launcher, service, JSON.stringify(script)]);
  const ready = await peer.nextLine("the runtime service");
  if (ready !== `PORT ${SERVICE_PORT}`) throw new Error(`the runtime service said ${ready}`);
  return {
    // The name of the next method called ("Deploy", "Start", ...).
    async nextCall(): Promise<string> {
      const line = await peer.nextLine("the runtime service", 15_000);
      return line.split(" ")[1] ?? line;
    },
  };
}
