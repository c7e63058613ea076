// How a debug answer ("continue", "step", or a "breakpoint-hit" event) moves the debug position.
import type { DebugStepResult } from "../../../bridge/records";

export type DebugSource = "continue" | "step" | "hit";

export interface DebugPosition {
  debugState: "paused" | "stopped";
  // The paused line; none when the answer names none (0 means none) or execution went on.
  line: number | null;
}

export function debugPosition(result: Partial<DebugStepResult> | null | undefined, source: DebugSource): DebugPosition {
  const paused = source !== "continue" || result?.state === "paused";
  const named = typeof result?.current_line === "number" && result.current_line !== 0;
  return { debugState: paused ? "paused" : "stopped", line: paused && named ? result.current_line! : null };
}
