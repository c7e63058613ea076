// The store's link to the real backend and the shell's dialogs.
import { invoke, listen, listenLazy } from "../bridge";
import type { DialogOptions } from "../bridge/commands";
import type { StoreDeps } from "./context";

function nextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

// The dialog module is fetched on the first dialog only.
async function dialogs() {
  return import("../bridge/dialog");
}

export const pageDeps: StoreDeps = {
  invoke: (name, args) => (invoke as (n: string, a: unknown) => Promise<never>)(name, args),
  listen,
  listenLazy,
  openDialog: async (options: DialogOptions) => (await dialogs()).open(options),
  saveDialog: async (options: DialogOptions) => (await dialogs()).save(options),
  now: () => Date.now(),
  nextFrame,
};
