// Answers the file dialogs when the page has no native dialog (a plain browser page): the
// request is shown by the FileChooser view, which settles it with a path or null.
import type { DialogOptions } from "../../../bridge/commands";
import type { FileChooser, FileChooserKind } from "../../../bridge/fileChooser";
import { homeDir } from "../../../bridge/plugins";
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

// A chooser without a project starts where the last choice was made, else in the user's home
// folder (asked of the program once), else at the top of the file system.
let lastFolder: string | null = null;
let home: Promise<string> | null = null;

function homeFolder(): Promise<string> {
  home ??= homeDir().catch(() => {
    home = null;
    return "/";
  });
  return home;
}

type Host = (pending: PendingChoice | null) => void;
let host: Host | null = null;
let current: PendingChoice | null = null;
let lastId = 0;

export function attachChooserHost(next: Host | null): void {
  host = next;
  host?.(current);
}

function describe(
  kind: FileChooserKind,
  options: DialogOptions,
  fallback: string,
): { request: ChooserRequest; initialName: string } {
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
      startFolder: defaultFolder || startFolder(projectDir, projectPath, fallback),
    },
    initialName: mode === "save" ? baseName(defaultPath) : "",
  };
}

export const inPageChooser: FileChooser = async (kind, options) => {
  const fallback = lastFolder ?? (await homeFolder());
  return new Promise((resolve) => {
    // A new request replaces one still open, which then counts as cancelled.
    current?.settle(null);
    const pending: PendingChoice = {
      id: ++lastId,
      ...describe(kind, options, fallback),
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
};
