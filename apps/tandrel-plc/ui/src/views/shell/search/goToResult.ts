import { useStore } from "../../../store";
import { fileIndexByName, gotoDelayMs, sendEditorGoto } from "./navigate";

// Selects the result's file, then moves its editor once it has been shown.
export function goToResult(file: string, line: number): void {
  const store = useStore.getState();
  const index = fileIndexByName(store.openFiles, file);
  if (index < 0) return;
  store.setActiveFile(index);
  setTimeout(() => sendEditorGoto(line), gotoDelayMs);
}
