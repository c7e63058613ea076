// How a debug answer ("continue", "step", or a "breakpoint-hit" event) moves the debug position.
import type { DebugStepResult } from "../../../bridge/records";

export type DebugSource = "continue" | "step" | "hit";

export interface DebugPosition {
  debugState: "paused" | "stopped";
  // Set only when the answer names a line; 0 means "no line".
  line: number | null;
}

export function debugPosition(result: Partial<DebugStepResult> | null | undefined, source: DebugSource): DebugPosition {
  const line = typeof result?.current_line === "number" && result.current_line !== 0 ? result.current_line : null;
  const paused = source !== "continue" || result?.state === "paused";
  return { debugState: paused ? "paused" : "stopped", line };
}
