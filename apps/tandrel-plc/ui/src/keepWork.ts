// Unsaved work survives a reload of the page: the open files are written to the tab's session
// storage (which a reload keeps and a closed tab drops) shortly after every change and when the
// page goes away, and read back when it starts. Closing or leaving the page while a file has
// unsaved changes asks first, since the window's storage does not outlive it.
import type { StoreApi } from "zustand/vanilla";
import { hasUnsavedWork, keptWorkOf, restoredFields } from "./store/keptWork";
import type { StoreState } from "./store/types";

const storageKey = "tandrel-plc.open-files";
const writeDelayMs = 300;

export function keepWorkAcrossReloads(store: StoreApi<StoreState>, storage: Storage, page: Window): void {
  const restored = restoredFields(storage.getItem(storageKey));
  if (restored) {
    store.setState(restored);
    if (restored.projectDir) void store.getState().refreshProjectFiles();
  }

  let timer: ReturnType<typeof setTimeout> | undefined;
  const write = () => {
    clearTimeout(timer);
    try {
      storage.setItem(storageKey, JSON.stringify(keptWorkOf(store.getState())));
    } catch {
      // Over the storage quota: the question on leaving still guards the work.
    }
  };
  store.subscribe((state, previous) => {
    if (
      state.openFiles !== previous.openFiles ||
      state.activeFileIndex !== previous.activeFileIndex ||
      state.projectDir !== previous.projectDir ||
      state.projectPath !== previous.projectPath
    ) {
      clearTimeout(timer);
      timer = setTimeout(write, writeDelayMs);
    }
  });
  page.addEventListener("pagehide", write);
  page.addEventListener("beforeunload", (event) => {
    write();
    if (hasUnsavedWork(store.getState())) event.preventDefault();
  });
}
