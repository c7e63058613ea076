// invoke / listen for the whole interface. The link is made on first use from the page's own
// address and its `token` query; tests install a transport of their own with setTransport.
import type { CommandArgs, CommandName, CommandResult } from "./commands";
import { Transport, type ConnectionStatus, type SocketLike } from "./transport";
import type { CheckResult } from "./records";
import { withWholeNumbers } from "./wholeNumbers";

export type { CommandArgs, CommandName, CommandResult, Commands } from "./commands";
export type { ConnectionStatus } from "./transport";

// What invoke and listen need: the real Transport, or a fake in tests.
export interface Bridge {
  call(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
  listenLazy(event: string, callback: (read: () => unknown) => void): () => void;
  connectionStatus(): ConnectionStatus;
  onStatus(callback: (status: ConnectionStatus) => void): () => void;
}

let current: Bridge | null = null;

// The page's token, or null when the page was not served by the program's transport.
export function pageToken(): string | null {
  if (typeof window === "undefined" || !window.location) return null;
  return new URLSearchParams(window.location.search).get("token");
}

// A page served by the program's transport counts as inside the application window.
export function isInsideAppWindow(): boolean {
  return pageToken() !== null;
}

export function ipcUrl(location: { protocol: string; host: string }, token: string): string {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${location.host}/ipc?token=${encodeURIComponent(token)}`;
}

function bridge(): Bridge {
  if (current) return current;
  const token = pageToken() ?? "";
  current = new Transport({
    url: ipcUrl(window.location, token),
    socketFactory: (url) => new WebSocket(url) as unknown as SocketLike,
  });
  return current;
}

export function setTransport(next: Bridge | null): void {
  current = next;
}

// Resolves with the command's result; rejects with the backend's error text unchanged.
export function invoke<N extends CommandName>(
  name: N,
  ...args: {} extends CommandArgs<N> ? [CommandArgs<N>?] : [CommandArgs<N>]
): Promise<CommandResult<N>> {
  return bridge().call(name, withWholeNumbers(name, args[0] ?? {})) as Promise<CommandResult<N>>;
}

// Compiles without replacing the module that runs (with the units the text may call, when
// given): the reply carries only whether the text compiles and its diagnostics.
export function checkSource(
  source: string,
  fileName: string,
  extraSources?: [string, string][],
): Promise<CheckResult> {
  const args = { source, fileName, checkOnly: true, ...(extraSources ? { extraSources } : {}) };
  return bridge().call("compile_source", args) as Promise<CheckResult>;
}

export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  return bridge().listen(event, callback as (payload: unknown) => void);
}

// For events whose payload may be replaced before anyone needs it: the callback gets a reader
// that parses the payload on first use.
export function listenLazy<T = unknown>(event: string, callback: (read: () => T) => void): () => void {
  return bridge().listenLazy(event, callback as (read: () => unknown) => void);
}

export function connectionStatus(): ConnectionStatus {
  return bridge().connectionStatus();
}

export function onConnectionStatus(callback: (status: ConnectionStatus) => void): () => void {
  return bridge().onStatus(callback);
}

// The text of a failure as the log shows it: backend errors are already plain texts.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}
