// What every group of actions works with: the store's set/get, the backend and dialogs (real
// ones in the page, fakes in tests), and the bookkeeping kept beside the state fields.
import type { CommandArgs, CommandName, CommandResult } from "../bridge";
import type { DialogOptions } from "../bridge/commands";
import type { StoreFields, StoreState } from "./types";
import type { UndoHistory } from "./undoHistory";

export interface StoreDeps {
  invoke<N extends CommandName>(name: N, args?: CommandArgs<N>): Promise<CommandResult<N>>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
  listenLazy(event: string, callback: (read: () => unknown) => void): () => void;
  openDialog(options: DialogOptions): Promise<string | null>;
  saveDialog(options: DialogOptions): Promise<string | null>;
  now(): number;
  // Runs the callback before the next repaint (a timer where there is no repaint).
  nextFrame(callback: () => void): void;
}

export interface LinkBookkeeping {
  // Address of the device link the store counts as current.
  address: string | null;
  // "target-disconnected" events still to come for a link the user closed: they end the remote
  // run on show but never start the automatic reconnect.
  staleDisconnects: number;
  // Bumped by every connect or disconnect the user asks for; an automatic reconnect started
  // before stops when it changes.
  userIntent: number;
}

export interface StoreContext {
  set(partial: Partial<StoreFields> | ((state: StoreState) => Partial<StoreFields>)): void;
  get(): StoreState;
  deps: StoreDeps;
  undoHistory: UndoHistory;
  link: LinkBookkeeping;
  // True once a local plc_run or plc_step built a runtime in the backend.
  localRuntimeExists: boolean;
  // The open file (its id) that the last build stored a program from, and the one the local
  // runtime's program came from: the paused line belongs to that file.
  builtFileId: number | null;
  runFileId: number | null;
  log(message: string): void;
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
