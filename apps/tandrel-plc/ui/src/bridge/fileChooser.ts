// Where the page chooses files when the program has no window to show a native dialog (a plain
// browser page). The shell registers its in-page chooser here; kept apart from dialog.ts so that
// registering does not pull the dialog module into the main script.
import type { DialogOptions } from "./commands";

export type FileChooserKind = "open" | "save";
export type FileChooser = (kind: FileChooserKind, options: DialogOptions) => Promise<string | null>;

let fallback: FileChooser | null = null;

export function setFileChooserFallback(chooser: FileChooser | null): void {
  fallback = chooser;
}

export function fileChooserFallback(): FileChooser | null {
  return fallback;
}
