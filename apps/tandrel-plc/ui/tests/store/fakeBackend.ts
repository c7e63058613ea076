// A store wired to a scripted backend: each command answers from a handler (or null), every
// call is recorded, and events are pushed by the test.
import type { DialogOptions } from "../../src/bridge/commands";
import { createAppStore, type StoreDeps } from "../../src/store";

export type Handler = (args: any) => unknown;

export interface Call {
  name: string;
  args: any;
  at: number;
}

export const fixedNow = Date.UTC(2025, 0, 31, 8, 5, 9, 120);

export function makeFakeStore(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, ((payload: unknown) => void)[]>();
  const dialogAnswers: (string | null)[] = [];
  const dialogs: { kind: "open" | "save"; options: DialogOptions }[] = [];
  const answerDialog = async (kind: "open" | "save", options: DialogOptions) => {
    dialogs.push({ kind, options });
    return dialogAnswers.length > 0 ? dialogAnswers.shift()! : null;
  };
  const deps: StoreDeps = {
    invoke: async (name, args) => {
      calls.push({ name, args, at: Date.now() });
      const handler = handlers[name];
      // Answered on a later turn, as a real link would.
      await Promise.resolve();
      return (handler ? await handler(args) : null) as never;
    },
    listen: (event, callback) => {
      listeners.set(event, [...(listeners.get(event) ?? []), callback]);
      return () => {};
    },
    listenLazy: (event, callback) => {
      listeners.set(event, [...(listeners.get(event) ?? []), (payload) => callback(() => payload)]);
      return () => {};
    },
    openDialog: (options) => answerDialog("open", options),
    saveDialog: (options) => answerDialog("save", options),
    now: () => fixedNow,
    nextFrame: (callback) => setTimeout(callback, 16),
  };
  const app = createAppStore(deps);
  app.subscribe();
  const store = app.store;
  return {
    store,
    state: () => store.getState(),
    calls,
    callsOf: (name: string) => calls.filter((c) => c.name === name),
    dialogAnswers,
    dialogs,
    handlers,
    emit: (event: string, payload: unknown) => {
      for (const callback of listeners.get(event) ?? []) callback(payload);
    },
    logText: () => store.getState().log.map((e) => e.message),
  };
}

// Lets pending promise chains run without moving fake time.
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
