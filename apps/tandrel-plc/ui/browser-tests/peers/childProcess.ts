// Test peers (and the program itself) as child processes; most print a line (an address, or
// "ready") once they serve.
import { spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { existsSync } from "node:fs";
import { createInterface } from "node:readline";

// A test process that fails or is killed must not leave its children serving: setpriv has the
// kernel end each child with its parent, and a normal exit ends those still running.
const tiedToParent = existsSync("/usr/bin/setpriv") ? ["/usr/bin/setpriv", "--pdeathsig", "KILL", "--"] : [];
const living = new Set<ChildProcess>();
process.once("exit", () => {
  for (const child of living) child.kill("SIGKILL");
});

export interface Peer {
  child: ChildProcess;
  // The next line the peer prints, waited for at most `limitMs`.
  nextLine(what: string, limitMs?: number): Promise<string>;
  stop(): Promise<void>;
}

export function startPeer(command: string, args: string[], options: SpawnOptions = {}): Peer {
  const [file, ...rest] = [...tiedToParent, command, ...args];
  const child = spawn(file, rest, { stdio: ["pipe", "pipe", "inherit"], ...options });
  living.add(child);
  const waiting: ((line: string | null) => void)[] = [];
  const unread: string[] = [];
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const reader = waiting.shift();
    if (reader) reader(line.trim());
    else unread.push(line.trim());
  });
  const ended = () => {
    living.delete(child);
    waiting.splice(0).forEach((reader) => reader(null));
  };
  child.once("exit", ended);
  // A program that cannot be started at all (missing, not executable) answers at once.
  child.once("error", ended);
  return {
    child,
    nextLine(what, limitMs = 30_000) {
      if (unread.length > 0) return Promise.resolve(unread.shift()!);
      if (!living.has(child)) return Promise.reject(new Error(`${what}: the process ended`));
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
      if (!living.has(child)) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
}
