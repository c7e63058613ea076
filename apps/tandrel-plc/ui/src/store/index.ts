// The interface's one store.
import { useStore as useZustandStore } from "zustand";
import { isInsideAppWindow } from "../bridge";
import { createAppStore } from "./createAppStore";
import { pageDeps } from "./pageDeps";
import type { StoreState } from "./types";

export type * from "./types";
export { createAppStore } from "./createAppStore";
export type { StoreDeps } from "./context";
export { pageDeps } from "./pageDeps";

const app = createAppStore(pageDeps);

// Called once by the page at start; only a page inside the application window follows the
// backend's events.
export function installStoreSubscriptions(): void {
  if (isInsideAppWindow()) app.subscribe();
}

export const appStore = app.store;

// Whether the paused line of the local runtime belongs to the open file with that id.
export function isRunFile(fileId: number): boolean {
  return app.isRunFile(fileId);
}

// Whether there is a local runtime for Continue and Step Into to act on; it comes with a run or
// a single scan, which change the runtime state, so a view reading it with that state is current.
export function hasLocalRuntime(): boolean {
  return app.hasLocalRuntime();
}

type UseStore = {
  (): StoreState;
  <T>(selector: (state: StoreState) => T): T;
} & typeof app.store;

function useBoundStore<T>(selector?: (state: StoreState) => T) {
  return useZustandStore(app.store, selector ?? ((s) => s as unknown as T));
}

export const useStore = Object.assign(useBoundStore, app.store) as UseStore;
