// The in-page file chooser's rules, kept apart from its view. Everything here only decides
// which folder to list and which path to hand back; nothing touches a file.
import { folderOf, joinPath } from "../../../store/paths";

export type ChooserMode = "folder" | "open" | "save";

export interface ChooserRequest {
  mode: ChooserMode;
  title: string;
  // Extensions (without the dot) a file must end in to be offered; empty offers every file.
  extensions: string[];
  startFolder: string;
}

export interface ListedEntry {
  name: string;
  path: string;
  is_dir: boolean;
}

// The folder above, as a path the backend lists. "/" stays "/"; relative paths climb with "..".
export function parentFolder(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, "") : path;
  if (trimmed === "/" || trimmed === "") return "/";
  const last = trimmed.slice(trimmed.lastIndexOf("/") + 1);
  if (last === "." || last === "..") return trimmed === "." ? ".." : `${trimmed}/..`;
  const slash = trimmed.lastIndexOf("/");
  if (slash < 0) return ".";
  return slash === 0 ? "/" : trimmed.slice(0, slash);
}

function hasExtension(name: string, extensions: readonly string[]): boolean {
  return extensions.some((ext) => name.toLowerCase().endsWith(`.${ext.toLowerCase()}`));
}

// Folders always (to move through them), files only where the mode picks files.
export function visibleEntries<T extends ListedEntry>(
  entries: readonly T[],
  mode: ChooserMode,
  extensions: readonly string[],
): T[] {
  return entries.filter((entry) => {
    if (entry.is_dir) return true;
    if (mode === "folder") return false;
    return extensions.length === 0 || hasExtension(entry.name, extensions);
  });
}

// The path a typed save name stands for: a name lands in the listed folder, a path with a
// slash is taken as it stands (absolute) or below the listed folder (relative). The first
// extension is added when the name carries none of the offered ones.
export function savePath(folder: string, typed: string, extensions: readonly string[]): string | null {
  const name = typed.trim();
  if (name === "" || name.endsWith("/")) return null;
  const withExtension =
    extensions.length === 0 || hasExtension(name, extensions) ? name : `${name}.${extensions[0]}`;
  return withExtension.startsWith("/") ? withExtension : joinPath(folder, withExtension);
}

// The open project folder, else the folder of the project file, else the given fallback.
export function startFolder(projectDir: string | null, projectPath: string | null, fallback: string): string {
  if (projectDir) return projectDir;
  const projectFolder = projectPath ? folderOf(projectPath) : "";
  return projectFolder || fallback;
}
