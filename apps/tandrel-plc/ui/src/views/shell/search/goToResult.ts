import { useStore } from "../../../store";
import { fileIndexByName, gotoDelayMs, sendEditorGoto } from "./navigate";

// Selects the file at `index`, then moves its editor to the line once it has been shown.
function showLine(index: number, line: number | null): void {
  if (index < 0) return;
  useStore.getState().setActiveFile(index);
  if (line !== null) setTimeout(() => sendEditorGoto(line), gotoDelayMs);
}

export function goToResult(file: string, line: number): void {
  showLine(fileIndexByName(useStore.getState().openFiles, file), line);
}

// A diagnostic's own file (the main file when it names none); null: a message without a line.
export function goToDiagnostic(path: string | undefined, line: number | null): void {
  const { openFiles, activeFileIndex } = useStore.getState();
  const index = path === undefined ? activeFileIndex : openFiles.findIndex((file) => file.path === path);
  showLine(index, line);
}
