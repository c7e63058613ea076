// Talks to a real `tandrel-plc --serve` from Node over the page's own transport, so translations
// are checked by our own compiler without a browser.
import { startApp } from "../../browser-tests/harness";
import { connectTransport } from "../backend/backendSession";

export interface Backend {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  stop(): Promise<void>;
}

export async function startBackend(): Promise<Backend> {
  const app = await startApp();
  const transport = connectTransport(app);
  return {
    invoke: (cmd, args) => transport.call(cmd, args),
    async stop() {
      transport.close();
      await app.stop();
    },
  };
}
