// The three backend events the store follows for the life of the page.
import type { RuntimeStatePayload } from "../bridge/records";
import type { StoreContext } from "./context";
import { onTargetDisconnected } from "./target";
import type { RuntimeStateName, WatchEntry } from "./types";

// "watch-update" can come every millisecond with thousands of entries: only the latest one is
// kept, parsed and applied once per frame, so the page never falls behind the backend.
function frameThrottled(ctx: StoreContext, apply: (payload: WatchEntry[]) => void) {
  let latest: (() => unknown) | null = null;
  return (read: () => unknown) => {
    const scheduled = latest !== null;
    latest = read;
    if (scheduled) return;
    ctx.deps.nextFrame(() => {
      const readLatest = latest!;
      latest = null;
      let payload: unknown;
      try {
        payload = readLatest();
      } catch {
        return;
      }
      apply(Array.isArray(payload) ? (payload as WatchEntry[]) : []);
    });
  };
}

// The runtime reports a slot per declaration, so a name that a function or function block
// shares with the program comes twice, with the one value the name reads: it is shown once.
export function oncePerName(entries: WatchEntry[]): WatchEntry[] {
  const seen = new Set<string>();
  let repeated = false;
  for (const entry of entries) {
    if (seen.has(entry.name)) repeated = true;
    seen.add(entry.name);
  }
  if (!repeated) return entries;
  seen.clear();
  return entries.filter((entry) => !seen.has(entry.name) && seen.add(entry.name));
}

export function applyRuntimeState(ctx: StoreContext, payload: RuntimeStatePayload): void {
  const state = payload.state as RuntimeStateName;
  // A device's error frame carries no statistics: the previous ones stay on show.
  const statistics = "cycle_count" in payload
    ? {
        cycleCount: payload.cycle_count,
        lastCycleMs: payload.last_cycle_ms ?? 0,
        avgCycleMs: payload.avg_cycle_ms ?? 0,
        cycleHistory: (payload.cycle_history ?? []).map((ms) => ms ?? 0),
      }
    : {};
  // Only a paused runtime has a paused line ("breakpoint-hit" names it).
  const position = state === "paused" ? {} : { debugState: "stopped" as const, currentExecutionLine: null };
  ctx.set({
    runtimeState: state,
    ...statistics,
    ...position,
    ...(state === "stopped" ? { simulationInputs: {} } : {}),
  });
  if (state === "error" && payload.error_message) ctx.log(`Runtime error: ${payload.error_message}`);
}

export function subscribeToBackendEvents(ctx: StoreContext): void {
  ctx.deps.listenLazy("watch-update", frameThrottled(ctx, (entries) => ctx.set({ watchedVariables: oncePerName(entries) })));
  ctx.deps.listen("runtime-state", (payload) => applyRuntimeState(ctx, payload as RuntimeStatePayload));
  ctx.deps.listen("target-disconnected", (payload) => void onTargetDisconnected(ctx, payload));
}
