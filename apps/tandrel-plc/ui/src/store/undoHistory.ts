// Undo and redo of the run settings: mappings, watch list, cycle and watchdog times, breakpoints.
import type { IoMappingRow, StoreFields, WatchEntry } from "./types";

export interface SettingsSnapshot {
  ioMappings: IoMappingRow[];
  watchedVariables: WatchEntry[];
  scanCycleMs: number;
  maxCycleMs: number;
  breakpoints: number[];
}

export const undoLimit = 50;

export function takeSnapshot(state: StoreFields): SettingsSnapshot {
  return {
    ioMappings: structuredClone(state.ioMappings),
    watchedVariables: structuredClone(state.watchedVariables),
    scanCycleMs: state.scanCycleMs,
    maxCycleMs: state.maxCycleMs,
    breakpoints: [...state.breakpoints],
  };
}

export class UndoHistory {
  private undoStack: SettingsSnapshot[] = [];
  private redoStack: SettingsSnapshot[] = [];

  // Returns the flags to store after recording.
  record(current: SettingsSnapshot): Pick<StoreFields, "canUndo" | "canRedo"> {
    this.undoStack.push(current);
    if (this.undoStack.length > undoLimit) this.undoStack.shift();
    this.redoStack = [];
    return { canUndo: true, canRedo: false };
  }

  // The snapshot to apply with the new flags, or null when there is nothing to undo.
  undo(current: SettingsSnapshot): (SettingsSnapshot & Pick<StoreFields, "canUndo" | "canRedo">) | null {
    const previous = this.undoStack.pop();
    if (!previous) return null;
    this.redoStack.push(current);
    return { ...previous, canUndo: this.undoStack.length > 0, canRedo: true };
  }

  redo(current: SettingsSnapshot): (SettingsSnapshot & Pick<StoreFields, "canUndo" | "canRedo">) | null {
    const next = this.redoStack.pop();
    if (!next) return null;
    this.undoStack.push(current);
    return { ...next, canUndo: true, canRedo: this.redoStack.length > 0 };
  }
}
