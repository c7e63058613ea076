// The toolbar's Continue and Step Into (also F5 and F11), and the "breakpoint-hit" event. They
// always act on the local runtime; failures go to the developer console only.
import { invoke } from "../../../bridge";
import { useStore } from "../../../store";
import { sendEditorGoto } from "../search/navigate";
import { debugPosition, type DebugPosition } from "./debugStep";

function applyPosition(position: DebugPosition): void {
  const store = useStore.getState();
  store.setCurrentExecutionLine(position.line);
  store.setDebugState(position.debugState);
}

export async function continueExecution(): Promise<void> {
  try {
    applyPosition(debugPosition(await invoke("continue_execution"), "continue"));
  } catch (error) {
    console.error("continue:", error);
  }
}

export async function stepInstruction(): Promise<void> {
  try {
    applyPosition(debugPosition(await invoke("step_instruction"), "step"));
  } catch (error) {
    console.error("step:", error);
  }
}

export function onBreakpointHit(payload: unknown): void {
  const position = debugPosition(payload as Parameters<typeof debugPosition>[0], "hit");
  applyPosition(position);
  if (position.line !== null) sendEditorGoto(position.line);
}
