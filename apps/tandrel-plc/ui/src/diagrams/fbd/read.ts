// Shape checks for a parsed diagram document (FBD or SFC, which share the node and edge form), so
// that a damaged file fails with a reason instead of a property access on undefined somewhere
// inside a translation.
import type { FbdDocument } from "./model";

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readDiagram<T>(document: Record<string, unknown>, checkData: (data: Record<string, unknown>, id: string) => void): T {
  const { programName, nodes, edges } = document;
  if (typeof programName !== "string") throw new Error("programName is not a text");
  if (!Array.isArray(nodes)) throw new Error("nodes is not a list");
  if (edges !== undefined && !Array.isArray(edges)) throw new Error("edges is not a list");
  nodes.forEach((node: unknown, index) => {
    if (!isRecord(node) || typeof node.id !== "string") throw new Error(`node ${index + 1} has no id`);
    if (!isRecord(node.data)) throw new Error(`node ${node.id} has no data`);
    checkData(node.data, node.id);
  });
  (edges ?? []).forEach((edge: unknown, index) => {
    if (!isRecord(edge) || typeof edge.source !== "string" || typeof edge.target !== "string") {
      throw new Error(`edge ${index + 1} has no source or target`);
    }
  });
  return { ...document, edges: edges ?? [] } as T;
}

export function readFbdDocument(document: Record<string, unknown>): FbdDocument {
  return readDiagram<FbdDocument>(document, (data, id) => {
    if (typeof data.blockType !== "string") throw new Error(`node ${id} has no blockType`);
    if (!isRecord(data.pinValues)) throw new Error(`node ${id} has no pinValues`);
  });
}
