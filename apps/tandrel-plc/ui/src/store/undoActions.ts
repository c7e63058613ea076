import type { StoreContext } from "./context";
import { takeSnapshot } from "./undoHistory";
import type { StoreActions } from "./types";

// Called by every settings change before it applies.
export function recordUndoStep(ctx: StoreContext): void {
  ctx.set(ctx.undoHistory.record(takeSnapshot(ctx.get())));
}

// Undo and redo change the store only; nothing is sent to the backend.
export function createUndoActions(ctx: StoreContext): Pick<StoreActions, "undo" | "redo"> {
  return {
    undo: () => {
      const applied = ctx.undoHistory.undo(takeSnapshot(ctx.get()));
      if (applied) ctx.set(applied);
    },
    redo: () => {
      const applied = ctx.undoHistory.redo(takeSnapshot(ctx.get()));
      if (applied) ctx.set(applied);
    },
  };
}
