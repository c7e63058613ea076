// The target connect button's busy flag, kept for the page rather than the panel: a connect or
// disconnect started before a tab switch keeps the button disabled until it has finished. It
// also keeps why the last one failed, for the panel to show beside the button.
import { createStore } from "zustand/vanilla";

export interface BusyFlag {
  busy: boolean;
  failure: string | null;
  // Runs the action unless one runs already; the flag clears however it ends. `failure` reads
  // why the action failed once it has ended (null when it did not).
  run(action: () => Promise<unknown>, failure?: () => string | null): Promise<void>;
}

export function createBusyFlag() {
  return createStore<BusyFlag>((set, get) => ({
    busy: false,
    failure: null,
    async run(action, failure = () => null) {
      if (get().busy) return;
      set({ busy: true, failure: null });
      try {
        await action();
      } catch {
        // The store's actions log their own failures; the flag only has to clear.
      } finally {
        set({ busy: false, failure: failure() });
      }
    },
  }));
}

export const targetConnectBusy = createBusyFlag();

const linkFailures = ["Connection failed: ", "Disconnect failed: "];

// The last connect or disconnect failure among the log entries after `since`.
export function linkFailureSince<T extends { message: string }>(log: readonly T[], since: T | undefined): string | null {
  const start = since === undefined ? 0 : log.lastIndexOf(since) + 1;
  const failure = log.slice(start).findLast((entry) => linkFailures.some((prefix) => entry.message.startsWith(prefix)));
  return failure?.message ?? null;
}
