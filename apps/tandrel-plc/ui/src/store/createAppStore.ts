import { createStore, type StoreApi } from "zustand/vanilla";
import { createBuildActions } from "./build";
import type { StoreContext, StoreDeps } from "./context";
import { initialFields } from "./defaults";
import { createFilesActions } from "./files";
import { createIoMappingActions } from "./ioMappings";
import { createLogAndAiActions } from "./logAndAi";
import { createProjectActions } from "./project";
import { createRunActions } from "./run";
import { createSearchActions } from "./searchActions";
import { createSetters } from "./setters";
import { subscribeToBackendEvents } from "./subscriptions";
import { createTargetActions } from "./target";
import type { StoreState } from "./types";
import { createUndoActions } from "./undoActions";
import { UndoHistory } from "./undoHistory";

export interface AppStore {
  store: StoreApi<StoreState>;
  // Installs the three backend-event subscriptions; once per page.
  subscribe(): void;
  // Whether the local runtime's program was built from the open file with that id.
  isRunFile(fileId: number): boolean;
  // Whether a local plc_run or plc_step built a runtime that debugging can act on.
  hasLocalRuntime(): boolean;
}

export function createAppStore(deps: StoreDeps): AppStore {
  let context: StoreContext | null = null;
  const store = createStore<StoreState>()((set, get) => {
    const ctx: StoreContext = {
      set: (partial) => set(partial as Partial<StoreState>),
      get,
      deps,
      undoHistory: new UndoHistory(),
      link: { address: null, staleDisconnects: 0, userIntent: 0 },
      localRuntimeExists: false,
      builtFileId: null,
      runFileId: null,
      log: (message) => get().addLog("system", message),
    };
    context = ctx;
    return {
      ...initialFields(),
      ...createSetters(ctx),
      ...createFilesActions(ctx),
      ...createBuildActions(ctx),
      ...createRunActions(ctx),
      ...createIoMappingActions(ctx),
      ...createTargetActions(ctx),
      ...createSearchActions(ctx),
      ...createLogAndAiActions(ctx),
      ...createUndoActions(ctx),
      ...createProjectActions(ctx),
    };
  });
  let subscribed = false;
  return {
    store,
    subscribe: () => {
      if (subscribed || !context) return;
      subscribed = true;
      subscribeToBackendEvents(context);
    },
    isRunFile: (fileId) => context?.runFileId === fileId,
    hasLocalRuntime: () => context?.localRuntimeExists === true,
  };
}
