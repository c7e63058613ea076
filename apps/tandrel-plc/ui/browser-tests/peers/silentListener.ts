// A loopback port that accepts connections and never answers, so a connect to it stays pending
// until the test lets it fail by dropping the connections.
import { createServer, type Socket } from "node:net";
import type { AddressInfo } from "node:net";

export interface SilentListener {
  port: number;
  connections(): number;
  // Resets every connection (the peer sees it fail at once) and stops listening.
  drop(): Promise<void>;
}

export async function startSilentListener(): Promise<SilentListener> {
  const sockets = new Set<Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: (server.address() as AddressInfo).port,
    connections: () => sockets.size,
    drop() {
      sockets.forEach((socket) => socket.resetAndDestroy());
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
