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

export interface SfcDocument {
  version: string;
  programName: string;
  nodes: SfcNode[];
  edges: SfcEdge[];
  viewport: Viewport;
  [key: string]: unknown;
}

export function newSfcDocument(programName: string): SfcDocument {
  return { version: "1.0", programName, nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } };
}

export const isStep = (node: SfcNode | undefined) => node?.data.elementType === "step" || node?.data.elementType === "initial_step";
