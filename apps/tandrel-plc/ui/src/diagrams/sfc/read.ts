import { isRecord, readDiagram } from "../fbd/read";
import type { SfcDocument } from "./model";

function checkDeclarations(declarations: unknown) {
  if (declarations === undefined) return;
  if (!Array.isArray(declarations)) throw new Error("declarations is not a list");
  declarations.forEach((entry: unknown, index) => {
    const readable = isRecord(entry) && typeof entry.name === "string" && typeof entry.type === "string" &&
      (entry.value === undefined || typeof entry.value === "string");
    if (!readable) throw new Error(`declaration ${index + 1} needs a name, a type and, if any, a text value`);
  });
}

export function readSfcDocument(document: Record<string, unknown>): SfcDocument {
  checkDeclarations(document.declarations);
  return readDiagram<SfcDocument>(document, (data, id) => {
    if (typeof data.elementType !== "string") throw new Error(`node ${id} has no elementType`);
    const { actions } = data;
    if (actions !== undefined && (!Array.isArray(actions) || !actions.every(isRecord))) throw new Error(`node ${id} has unreadable actions`);
  });
}
