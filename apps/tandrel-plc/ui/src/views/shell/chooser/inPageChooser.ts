// Answers the file dialogs when the page has no native dialog (a plain browser page): the
// request is shown by the FileChooser view, which settles it with a path or null.
import type { DialogOptions } from "../../../bridge/commands";
import type { FileChooser, FileChooserKind } from "../../../bridge/fileChooser";
import { useStore } from "../../../store";
import { baseName, folderOf } from "../../../store/paths";
import { startFolder, type ChooserRequest } from "./chooserModel";

export interface PendingChoice {
  id: number;
  request: ChooserRequest;
  // The name a save starts with.
  initialName: string;
  settle(path: string | null): void;
}

// Until the program can tell the page its home folder, a chooser without a project starts where
// the last choice was made, or at the top of the file system.
let lastFolder = "/";

type Host = (pending: PendingChoice | null) => void;
let host: Host | null = null;
let current: PendingChoice | null = null;
let lastId = 0;

export function attachChooserHost(next: Host | null): void {
  host = next;
  host?.(current);
}

function describe(kind: FileChooserKind, options: DialogOptions): { request: ChooserRequest; initialName: string } {
  const mode = kind === "save" ? "save" : options.directory ? "folder" : "open";
  const { projectDir, projectPath } = useStore.getState();
  const defaultPath = options.defaultPath ?? "";
  // A relative default (a file made in the page) says nothing about where to look.
  const defaultFolder = mode !== "folder" && defaultPath.startsWith("/") ? folderOf(defaultPath) : "";
  return {
    request: {
      mode,
      title: options.title ?? (mode === "save" ? "Save" : mode === "folder" ? "Choose Folder" : "Open"),
      extensions: (options.filters ?? []).flatMap((filter) => filter.extensions),
      startFolder: defaultFolder || startFolder(projectDir, projectPath, lastFolder),
    },
    initialName: mode === "save" ? baseName(defaultPath) : "",
  };
}

export const inPageChooser: FileChooser = (kind, options) =>
  new Promise((resolve) => {
    // A new request replaces one still open, which then counts as cancelled.
    current?.settle(null);
    const pending: PendingChoice = {
      id: ++lastId,
      ...describe(kind, options),
      settle(path) {
        if (current !== pending) return;
        current = null;
        if (path !== null) lastFolder = pending.request.mode === "folder" ? path : folderOf(path) || lastFolder;
        host?.(null);
        resolve(path);
      },
    };
    current = pending;
    host?.(pending);
  });
