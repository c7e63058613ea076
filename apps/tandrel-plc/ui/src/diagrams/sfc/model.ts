// The SFC document as stored in a .sfc file.
import type { Point, Viewport } from "../fbd/model";

export interface SfcAction {
  qualifier: string;
  variableName: string;
  expression?: string;
}

export interface SfcNodeData {
  elementType: string;
  stepName?: string;
  actions?: SfcAction[];
  condition?: string;
  targetStepName?: string;
  pinValues: Record<string, string>;
  [key: string]: unknown;
}

export interface SfcNode {
  id: string;
  type: string;
  position: Point;
  data: SfcNodeData;
  [key: string]: unknown;
}

export interface SfcEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  [key: string]: unknown;
}

// A variable the chart declares itself: inputs its conditions read, values its actions set, and
// timers. `value` is the initial value, for a timer its preset time.
export interface SfcVariable {
  name: string;
  type: string;
  value?: string;
}

export interface SfcDocument {
  version: string;
  programName: string;
  // Absent in files written before charts could declare variables.
  declarations?: SfcVariable[];
  nodes: SfcNode[];
  edges: SfcEdge[];
  viewport: Viewport;
  [key: string]: unknown;
}

export function newSfcDocument(programName: string): SfcDocument {
  return { version: "1.0", programName, nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } };
}

// The types the variables panel offers; the translation takes no other.
export const sfcTimerTypes = ["TON", "TOF", "TP"];
export const sfcVariableTypes = ["BOOL", "INT", "DINT", "REAL", "TIME", ...sfcTimerTypes];

export const isStep = (node: SfcNode | undefined) => node?.data.elementType === "step" || node?.data.elementType === "initial_step";
