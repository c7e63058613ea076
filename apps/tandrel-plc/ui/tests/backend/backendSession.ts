// A real `tandrel-plc --serve` with the page's transport installed, and stores wired to it.
import { existsSync } from "node:fs";
import { programPath, startApp, type RunningApp } from "../../browser-tests/harness";
import { ipcUrl, setTransport } from "../../src/bridge";
import { Transport } from "../../src/bridge/transport";
import { createAppStore, pageDeps } from "../../src/store";
import { NodeWebSocket } from "./nodeWebSocket";

export const programBuilt = existsSync(programPath);

export interface BackendSession {
  app: RunningApp;
  close(): Promise<void>;
}

// The page's own transport, connected from Node to a running program.
export function connectTransport(app: RunningApp): Transport {
  const page = new URL(app.url);
  return new Transport({
    url: ipcUrl(page, page.searchParams.get("token") ?? ""),
    socketFactory: (url) => new NodeWebSocket(url),
  });
}

export async function openBackendSession(): Promise<BackendSession> {
  const app = await startApp();
  const transport = connectTransport(app);
  setTransport(transport);
  return {
    app,
    async close() {
      transport.close();
      setTransport(null);
      await app.stop();
    },
  };
}

export function pageStore() {
  const app = createAppStore(pageDeps);
  app.subscribe();
  return app.store;
}

// Polls a condition (which may ask the backend) every 10 ms.
export async function waitFor(condition: () => boolean | Promise<boolean>, what: string, ms = 10_000): Promise<void> {
  const started = Date.now();
  while (!(await condition())) {
    if (Date.now() - started > ms) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
