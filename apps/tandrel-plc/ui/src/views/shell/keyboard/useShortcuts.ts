// The one key-down handler of the page. It listens in the capture phase so that it sees every
// key press, also those an editor handles itself.
import { useEffect, useRef } from "react";
import { useStore } from "../../../store";
import { isDiagramFile } from "../../../store/buildSources";
import { continueExecution, stepInstruction } from "../toolbar/debugActions";
import { resolveShortcut, type ShortcutCommand } from "./shortcuts";

// Text fields and the text editor keep their own undo history.
function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"].includes(target.type);
  }
  return false;
}

const storeCommands: Record<Exclude<ShortcutCommand, "closeDialog">, () => unknown> = {
  saveFile: () => useStore.getState().saveFile(useStore.getState().activeFileIndex),
  compile: () => useStore.getState().compile(),
  showAiTab: () => useStore.getState().setRightPanelTab("ai"),
  saveProject: () => useStore.getState().saveProject(),
  showSearchTab: () => useStore.getState().setBottomTab("search"),
  undo: () => useStore.getState().undo(),
  redo: () => useStore.getState().redo(),
  continue: continueExecution,
  step: stepInstruction,
};

export function useShortcuts(dialogOpen: boolean, closeDialog: () => void): void {
  const latest = useRef({ dialogOpen, closeDialog });
  latest.current = { dialogOpen, closeDialog };

  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      const { openFiles, activeFileIndex } = useStore.getState();
      const active = openFiles[activeFileIndex];
      const outcome = resolveShortcut(event, {
        diagramActive: active !== undefined && isDiagramFile(active.name),
        inEditable: isEditable(event.target),
        dialogOpen: latest.current.dialogOpen,
      });
      if (outcome.preventDefault) event.preventDefault();
      for (const command of outcome.commands) {
        if (command === "closeDialog") latest.current.closeDialog();
        else void storeCommands[command]();
      }
    }
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
