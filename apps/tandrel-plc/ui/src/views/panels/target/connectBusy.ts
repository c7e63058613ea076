// The target connect button's busy flag, kept for the page rather than the panel: a connect or
// disconnect started before a tab switch keeps the button disabled until it has finished.
import { createStore } from "zustand/vanilla";

export interface BusyFlag {
  busy: boolean;
  // Runs the action unless one runs already; the flag clears however it ends.
  run(action: () => Promise<unknown>): Promise<void>;
}

export function createBusyFlag() {
  return createStore<BusyFlag>((set, get) => ({
    busy: false,
    async run(action) {
      if (get().busy) return;
      set({ busy: true });
      try {
        await action();
      } catch {
        // The store's actions log their own failures; the flag only has to clear.
      } finally {
        set({ busy: false });
      }
    },
  }));
}

export const targetConnectBusy = createBusyFlag();
