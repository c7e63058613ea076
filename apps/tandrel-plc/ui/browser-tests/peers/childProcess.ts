// Test peers as child processes; most print a line (an address, or "ready") once they serve.
import { spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { createInterface } from "node:readline";

export interface Peer {
  child: ChildProcess;
  // The next line the peer prints, waited for at most `limitMs`.
  nextLine(what: string, limitMs?: number): Promise<string>;
  stop(): Promise<void>;
}

export function startPeer(command: string, args: string[], options: SpawnOptions = {}): Peer {
  const child = spawn(command, args, { stdio: ["pipe", "pipe", "inherit"], ...options });
  const waiting: ((line: string | null) => void)[] = [];
  const unread: string[] = [];
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const reader = waiting.shift();
    if (reader) reader(line.trim());
    else unread.push(line.trim());
  });
  child.once("exit", () => waiting.splice(0).forEach((reader) => reader(null)));
  return {
    child,
    nextLine(what, limitMs = 30_000) {
      if (unread.length > 0) return Promise.resolve(unread.shift()!);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${what}: no answer in ${limitMs} ms`)), limitMs);
        waiting.push((line) => {
          clearTimeout(timer);
          if (line === null) reject(new Error(`${what}: the process ended`));
          else resolve(line);
        });
      });
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
}
