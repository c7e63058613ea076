import { isRecord, readDiagram } from "../fbd/read";
import type { SfcDocument } from "./model";

export function readSfcDocument(document: Record<string, unknown>): SfcDocument {
  return readDiagram<SfcDocument>(document, (data, id) => {
    if (typeof data.elementType !== "string") throw new Error(`node ${id} has no elementType`);
    const { actions } = data;
    if (actions !== undefined && (!Array.isArray(actions) || !actions.every(isRecord))) throw new Error(`node ${id} has unreadable actions`);
  });
}
