// The registration tests' SCADA stand-in: its URL chooses the answer, and it reports each
// request it received.
import { join } from "node:path";
import { startPeer } from "./childProcess";
import { sourceDir } from "./paths";

export async function startScadaServer() {
  const script = join(sourceDir, "apps/tandrel-plc/tandrel-plc-lib/tests/scada_server.py");
  const peer = startPeer("/usr/bin/python3", [script]);
  const port = /^port (\d+)$/.exec(await peer.nextLine("the SCADA server"))?.[1];
  if (!port) throw new Error("the SCADA server did not say its port");
  return {
    // A server that registers the device and answers with an object.
    url: `http://127.0.0.1:${port}/reply/201/object`,
    async nextRequest(): Promise<{ path: string; body: string }> {
      const line = await peer.nextLine("the SCADA server", 15_000);
      return JSON.parse(line.replace(/^request /, ""));
    },
    stop: () => peer.stop(),
  };
}
