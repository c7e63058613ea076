// The FBD document as stored in a .fbd file.

export interface Point {
  x: number;
  y: number;
}

export interface Viewport extends Point {
  zoom: number;
}

export interface FbdNodeData {
  blockType: string;
  label: string;
  instanceName?: string;
  registerType?: string;
  registerNumber?: number;
  variableName?: string;
  variableType?: string;
  pinValues: Record<string, string>;
  [key: string]: unknown;
}

export type FbdNodeKind = "block" | "input_pin" | "output_pin" | "timer" | "counter";

export interface FbdNode {
  id: string;
  type: string;
  position: Point;
  data: FbdNodeData;
  [key: string]: unknown;
}

export interface FbdEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  data?: { sourcePin?: string; targetPin?: string };
  [key: string]: unknown;
}

export interface FbdDocument {
  version: string;
  programName: string;
  declarations: unknown[];
  nodes: FbdNode[];
  edges: FbdEdge[];
  viewport: Viewport;
  [key: string]: unknown;
}

export function newFbdDocument(programName: string): FbdDocument {
  return { version: "1.0", programName, declarations: [], nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } };
}
