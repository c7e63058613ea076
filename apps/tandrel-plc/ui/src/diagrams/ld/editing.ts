// The ladder editor's changes as pure functions of (program, cursor). Each returns the state it
// was given, unchanged, when the action does not apply, so the view can tell a change by identity.
import {
  isLdElementKind,
  isOutputElement,
  makeLdElement,
  makeLdPath,
  makeLdRung,
  minContactColumns,
  pathContacts,
  pathOutput,
  type LdElement,
  type LdPath,
  type LdProgram,
  type LdRung,
} from "./model";

export interface LdCursor {
  rungIndex: number;
  pathIndex: number;
  colIndex: number;
}

export interface LdEditorState {
  program: LdProgram;
  cursor: LdCursor | null;
}

export type LdArrowKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown";

export const ldDragDataType = "application/ld-element";

// ---- Grid -----------------------------------------------------------------------------------

export function contactColumns(rung: LdRung): number {
  return Math.max(minContactColumns, ...rung.paths.map((path) => pathContacts(path).length));
}

// The output column is the one right after the contact columns.
export const outputColumn = contactColumns;

export function elementAtColumn(path: LdPath, contactCount: number, column: number): LdElement | undefined {
  if (column < contactCount) return pathContacts(path)[column];
  if (column === contactCount) return pathOutput(path);
  return undefined;
}

export function elementAtCursor(program: LdProgram, cursor: LdCursor | null): LdElement | undefined {
  const path = cursorPath(program, cursor);
  return path && cursor ? elementAtColumn(path, contactColumns(program.rungs[cursor.rungIndex]), cursor.colIndex) : undefined;
}

// ---- Helpers --------------------------------------------------------------------------------

// The editor keeps a path as its contacts in order followed by its first output.
function tidyPath(path: LdPath, contacts: LdElement[], output: LdElement | undefined): LdPath {
  return { ...path, elements: output ? [...contacts, output] : contacts };
}

function replaceAt<T>(items: T[], index: number, item: T): T[] {
  return items.map((existing, i) => (i === index ? item : existing));
}

function withPath(program: LdProgram, cursor: LdCursor, path: LdPath): LdProgram {
  const rung = program.rungs[cursor.rungIndex];
  return {
    ...program,
    rungs: replaceAt(program.rungs, cursor.rungIndex, { ...rung, paths: replaceAt(rung.paths, cursor.pathIndex, path) }),
  };
}

function cursorPath(program: LdProgram, cursor: LdCursor | null): LdPath | undefined {
  return cursor ? program.rungs[cursor.rungIndex]?.paths[cursor.pathIndex] : undefined;
}

function appendRungWith(state: LdEditorState, element: LdElement, colIndex: number): LdEditorState {
  const program = { ...state.program, rungs: [...state.program.rungs, makeLdRung([makeLdPath([element])])] };
  return { program, cursor: { rungIndex: program.rungs.length - 1, pathIndex: 0, colIndex } };
}

// Puts an element into the cursor's path: a contact among the contacts, an output in place of
// the output. Answers the new program and the column the element landed in.
function placeInPath(
  program: LdProgram,
  cursor: LdCursor,
  path: LdPath,
  element: LdElement,
): { program: LdProgram; column: number } {
  const contacts = pathContacts(path);
  if (isOutputElement(element.type)) {
    const changed = withPath(program, cursor, tidyPath(path, contacts, element));
    return { program: changed, column: outputColumn(changed.rungs[cursor.rungIndex]) };
  }
  const at = Math.min(cursor.colIndex, contacts.length);
  const inserted = [...contacts.slice(0, at), element, ...contacts.slice(at)];
  return { program: withPath(program, cursor, tidyPath(path, inserted, pathOutput(path))), column: at };
}

// ---- Actions --------------------------------------------------------------------------------

export function moveCursor(state: LdEditorState, key: LdArrowKey): LdEditorState {
  const { program, cursor } = state;
  const rungs = program.rungs;
  if (!cursor) {
    return rungs.length > 0 ? { program, cursor: { rungIndex: 0, pathIndex: 0, colIndex: 0 } } : state;
  }
  const rung = rungs[cursor.rungIndex];
  if (!rung) return state;
  const move = (next: LdCursor) => ({ program, cursor: next });
  switch (key) {
    case "ArrowLeft":
      return cursor.colIndex > 0 ? move({ ...cursor, colIndex: cursor.colIndex - 1 }) : state;
    case "ArrowRight":
      return cursor.colIndex < outputColumn(rung) ? move({ ...cursor, colIndex: cursor.colIndex + 1 }) : state;
    case "ArrowUp": {
      if (cursor.pathIndex > 0) return move({ ...cursor, pathIndex: cursor.pathIndex - 1 });
      const above = rungs[cursor.rungIndex - 1];
      if (!above) return state;
      return move({
        rungIndex: cursor.rungIndex - 1,
        pathIndex: above.paths.length - 1,
        colIndex: Math.min(cursor.colIndex, outputColumn(above)),
      });
    }
    case "ArrowDown": {
      if (cursor.pathIndex < rung.paths.length - 1) return move({ ...cursor, pathIndex: cursor.pathIndex + 1 });
      const below = rungs[cursor.rungIndex + 1];
      if (!below) return state;
      return move({ rungIndex: cursor.rungIndex + 1, pathIndex: 0, colIndex: Math.min(cursor.colIndex, outputColumn(below)) });
    }
  }
}

export function insertElement(state: LdEditorState, kind: string, blockType?: string): LdEditorState {
  const element = makeLdElement(kind, kind === "fb_block" ? { blockType: blockType ?? "TON" } : {});
  const { program, cursor } = state;
  if (!cursor || program.rungs.length === 0) {
    return appendRungWith(state, element, isOutputElement(kind) ? minContactColumns : 0);
  }
  const path = cursorPath(program, cursor);
  if (!path) return state;
  const placed = placeInPath(program, cursor, path, element);
  return { program: placed.program, cursor: { ...cursor, colIndex: placed.column } };
}

export function addRung(state: LdEditorState): LdEditorState {
  const { program, cursor } = state;
  const at = cursor ? Math.min(cursor.rungIndex + 1, program.rungs.length) : program.rungs.length;
  const rungs = [...program.rungs];
  rungs.splice(at, 0, makeLdRung([makeLdPath([])]));
  return { program: { ...program, rungs }, cursor: { rungIndex: at, pathIndex: 0, colIndex: 0 } };
}

export function addParallelPath(state: LdEditorState): LdEditorState {
  const { program, cursor } = state;
  const rung = cursor ? program.rungs[cursor.rungIndex] : undefined;
  if (!cursor || !rung) return state;
  const paths = [...rung.paths];
  const at = Math.min(cursor.pathIndex + 1, paths.length);
  paths.splice(at, 0, makeLdPath([]));
  return {
    program: { ...program, rungs: replaceAt(program.rungs, cursor.rungIndex, { ...rung, paths }) },
    cursor: { rungIndex: cursor.rungIndex, pathIndex: at, colIndex: 0 },
  };
}

export function deleteAtCursor(state: LdEditorState): LdEditorState {
  const { program, cursor } = state;
  const path = cursorPath(program, cursor);
  if (!cursor || !path) return state;
  const rung = program.rungs[cursor.rungIndex];
  const contacts = pathContacts(path);
  const output = pathOutput(path);
  let remaining: LdPath;
  if (cursor.colIndex === outputColumn(rung) && output) remaining = tidyPath(path, contacts, undefined);
  else if (cursor.colIndex < contacts.length) {
    remaining = tidyPath(path, contacts.filter((_, i) => i !== cursor.colIndex), output);
  } else return state;

  if (remaining.elements.length > 0) return { program: withPath(program, cursor, remaining), cursor };
  const paths = rung.paths.filter((_, i) => i !== cursor.pathIndex);
  if (paths.length > 0) {
    return { program: { ...program, rungs: replaceAt(program.rungs, cursor.rungIndex, { ...rung, paths }) }, cursor };
  }
  const rungs = program.rungs.filter((_, i) => i !== cursor.rungIndex);
  const next = rungs.length === 0 ? null : { rungIndex: Math.min(cursor.rungIndex, rungs.length - 1), pathIndex: 0, colIndex: 0 };
  return { program: { ...program, rungs }, cursor: next };
}

// Data of a palette row: {"elementType": kind, "blockType": type} (block type for blocks only).
export function readDropData(data: string | undefined): { kind: string; blockType?: string } | undefined {
  if (!data) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return undefined;
  }
  if (parsed === null || typeof parsed !== "object") return undefined;
  const { elementType, blockType } = parsed as { elementType?: unknown; blockType?: unknown };
  if (typeof elementType !== "string" || !isLdElementKind(elementType)) return undefined;
  return typeof blockType === "string" ? { kind: elementType, blockType } : { kind: elementType };
}

// Unlike a key, a drop leaves the cursor where it was.
export function dropElement(state: LdEditorState, data: string | undefined): LdEditorState {
  const dropped = readDropData(data);
  if (!dropped) return state;
  const element = makeLdElement(
    dropped.kind,
    dropped.kind === "fb_block" && dropped.blockType !== undefined ? { blockType: dropped.blockType } : {},
  );
  const { program, cursor } = state;
  if (!cursor || program.rungs.length === 0) return appendRungWith(state, element, 0);
  const path = cursorPath(program, cursor);
  if (!path) return state;
  return { program: placeInPath(program, cursor, path, element).program, cursor };
}

// Changes the element shown in a cell, in place: a document from elsewhere keeps its order and
// any elements the grid does not show. Cells beyond the output column hold nothing.
export function updateElementAtCell(
  program: LdProgram,
  cursor: LdCursor,
  update: (element: LdElement) => LdElement,
): LdProgram {
  const target = elementAtCursor(program, cursor);
  const path = cursorPath(program, cursor);
  if (!target || !path) return program;
  return withPath(program, cursor, {
    ...path,
    elements: path.elements.map((element) => (element === target ? update(element) : element)),
  });
}

// The one property typed in the grid: an instance name for a block, a variable for the rest.
export function setElementName(program: LdProgram, cursor: LdCursor, name: string): LdProgram {
  return updateElementAtCell(program, cursor, (element) =>
    element.type === "fb_block" ? { ...element, instanceName: name } : { ...element, variable: name },
  );
}

export function elementName(element: LdElement): string {
  return element.variable || element.instanceName || "";
}

