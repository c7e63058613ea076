// The open files (unsaved texts included) as the page keeps them across a reload: read back,
// they replace the first file a new page opens with. Anything unreadable is ignored.
import { makeOpenFile } from "./defaults";
import type { OpenFile, StoreFields } from "./types";

type KeptFields = Pick<StoreFields, "openFiles" | "activeFileIndex" | "projectDir" | "projectPath">;

interface KeptFile {
  name: string;
  path: string;
  content: string;
  modified: boolean;
  confirmPathOnSave?: boolean;
}

export interface KeptWork {
  files: KeptFile[];
  activeFileIndex: number;
  projectDir: string | null;
  projectPath: string | null;
}

export function keptWorkOf(state: KeptFields): KeptWork {
  return {
    files: state.openFiles.map(({ name, path, content, modified, confirmPathOnSave }) =>
      confirmPathOnSave ? { name, path, content, modified, confirmPathOnSave } : { name, path, content, modified },
    ),
    activeFileIndex: state.activeFileIndex,
    projectDir: state.projectDir,
    projectPath: state.projectPath,
  };
}

const isText = (value: unknown): value is string => typeof value === "string";
const textOrNull = (value: unknown) => (isText(value) ? value : null);

function readFile(value: unknown): OpenFile | null {
  if (value === null || typeof value !== "object") return null;
  const f = value as Record<string, unknown>;
  if (!isText(f.name) || !isText(f.path) || !isText(f.content)) return null;
  return makeOpenFile({
    name: f.name,
    path: f.path,
    content: f.content,
    modified: f.modified === true,
    confirmPathOnSave: f.confirmPathOnSave === true,
  });
}

export function restoredFields(text: string | null): KeptFields | null {
  if (text === null) return null;
  let kept: unknown;
  try {
    kept = JSON.parse(text);
  } catch {
    return null;
  }
  if (kept === null || typeof kept !== "object" || !Array.isArray((kept as KeptWork).files)) return null;
  const { files, activeFileIndex, projectDir, projectPath } = kept as Record<string, unknown>;
  const openFiles = (files as unknown[]).map(readFile).filter((f): f is OpenFile => f !== null);
  const index = typeof activeFileIndex === "number" && Number.isInteger(activeFileIndex) ? activeFileIndex : 0;
  return {
    openFiles,
    activeFileIndex: Math.min(Math.max(index, 0), Math.max(openFiles.length - 1, 0)),
    projectDir: textOrNull(projectDir),
    projectPath: textOrNull(projectPath),
  };
}

export function hasUnsavedWork(state: Pick<StoreFields, "openFiles">): boolean {
  return state.openFiles.some((file) => file.modified);
}
