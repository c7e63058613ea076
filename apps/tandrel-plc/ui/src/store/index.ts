// The interface's one store.
import { useStore as useZustandStore } from "zustand";
import { invoke, isInsideAppWindow, listen } from "../bridge";
import type { DialogOptions } from "../bridge/commands";
import type { StoreDeps } from "./context";
import { createAppStore } from "./createAppStore";
import type { StoreState } from "./types";

export type * from "./types";
export { createAppStore } from "./createAppStore";
export type { StoreDeps } from "./context";

function nextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

async function dialogs() {
  return import("../bridge/dialog");
}

const pageDeps: StoreDeps = {
  invoke: (name, args) => (invoke as (n: string, a: unknown) => Promise<never>)(name, args),
  listen,
  openDialog: async (options: DialogOptions) => (await dialogs()).open(options),
  saveDialog: async (options: DialogOptions) => (await dialogs()).save(options),
  now: () => Date.now(),
  nextFrame,
};

const app = createAppStore(pageDeps);

// Called once by the page at start; only a page inside the application window follows the
// backend's events.
export function installStoreSubscriptions(): void {
  if (isInsideAppWindow()) app.subscribe();
}

export const appStore = app.store;

type UseStore = {
  (): StoreState;
  <T>(selector: (state: StoreState) => T): T;
} & typeof app.store;

function useBoundStore<T>(selector?: (state: StoreState) => T) {
  return useZustandStore(app.store, selector ?? ((s) => s as unknown as T));
}

export const useStore = Object.assign(useBoundStore, app.store) as UseStore;
