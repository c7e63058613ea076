// Native file dialogs. Loaded with import() on first use, so the main script stays small.
import type { DialogOptions } from "./commands";
import { fileChooserFallback, type FileChooserKind } from "./fileChooser";
import { errorText, invoke } from "./index";

export { setFileChooserFallback } from "./fileChooser";
export type { DialogOptions, DialogFilter } from "./commands";

const noWindowMarker = "only available in the application window";

async function choose(kind: FileChooserKind, options: DialogOptions): Promise<string | null> {
  try {
    const command = kind === "open" ? "plugin:dialog|open" : "plugin:dialog|save";
    return await invoke(command, { options });
  } catch (error) {
    const fallback = fileChooserFallback();
    if (fallback && errorText(error).includes(noWindowMarker)) return fallback(kind, options);
    throw error;
  }
}

// A path, or null when the user cancelled.
export function open(options: DialogOptions = {}): Promise<string | null> {
  return choose("open", options);
}

export function save(options: DialogOptions = {}): Promise<string | null> {
  return choose("save", options);
}
