// The ladder document: rungs of parallel paths, each path its contacts followed by one output.
// The editor, the translation and the examples all build their pieces with the helpers here.
import { ldElementPalette, type LdPaletteElement } from "../library";

export type LdContactKind = "contact_no" | "contact_nc" | "contact_re" | "contact_fe";
export type LdCoilKind = "coil" | "coil_set" | "coil_reset" | "coil_toggle";
export type LdElementKind = LdContactKind | LdCoilKind | "fb_block";

// Keys other than `id` and `type` are optional; a key left undefined is not written.
export interface LdElement {
  id: string;
  type: string;
  variable?: string;
  variableType?: string;
  registerType?: string;
  registerNumber?: number;
  blockType?: string;
  instanceName?: string;
  pinValues?: Record<string, string>;
}

export type LdElementFields = Omit<LdElement, "id" | "type">;

export interface LdPath {
  id: string;
  elements: LdElement[];
}

export interface LdRung {
  id: string;
  paths: LdPath[];
  label?: string;
}

export interface LdProgram {
  version: string;
  programName: string;
  rungs: LdRung[];
}

export const ldVersion = "2.0";

// The editor never shows fewer contact columns than this, so short rungs line up.
export const minContactColumns = 4;

const contactKinds: ReadonlySet<string> = new Set(["contact_no", "contact_nc", "contact_re", "contact_fe"]);
const coilKinds: ReadonlySet<string> = new Set(["coil", "coil_set", "coil_reset", "coil_toggle"]);

export function isContact(kind: string): kind is LdContactKind {
  return contactKinds.has(kind);
}

export function isCoil(kind: string): kind is LdCoilKind {
  return coilKinds.has(kind);
}

export function isOutputElement(kind: string): kind is LdCoilKind | "fb_block" {
  return isCoil(kind) || kind === "fb_block";
}

export function isLdElementKind(kind: string): kind is LdElementKind {
  return isOutputElement(kind) || isContact(kind);
}

// One counter for every prefix, alive as long as the page: ids never repeat within a session.
let nextLdId = 1;

export function newLdId(prefix: string): string {
  return `${prefix}_${nextLdId++}`;
}

// A loaded document keeps its ids; new ones must not collide with them, so the counter moves
// past the largest number any of them ends in.
export function continueLdIdsAfter(program: LdProgram): void {
  const ids = program.rungs.flatMap((rung) => [
    rung.id,
    ...rung.paths.flatMap((path) => [path.id, ...path.elements.map((element) => element.id)]),
  ]);
  for (const id of ids) {
    const match = typeof id === "string" ? /_(\d+)$/.exec(id) : null;
    if (match) nextLdId = Math.max(nextLdId, Number(match[1]) + 1);
  }
}

export function makeLdElement(kind: string, fields: LdElementFields = {}): LdElement {
  return { id: newLdId("e"), type: kind, ...fields };
}

export function makeLdPath(elements: LdElement[]): LdPath {
  return { id: newLdId("p"), elements };
}

export function makeLdRung(paths: LdPath[], label?: string): LdRung {
  const rung: LdRung = { id: newLdId("r"), paths };
  if (label !== undefined) rung.label = label;
  return rung;
}

export function emptyLdProgram(programName: string): LdProgram {
  return { version: ldVersion, programName, rungs: [] };
}

// A function block element is told apart from its siblings in the palette by its block type;
// without one it matches no row.
export function findLdPaletteEntry(kind: string, blockType?: string): LdPaletteElement | undefined {
  return ldElementPalette.find(
    (entry) => entry.type === kind && (entry.blockType === undefined || entry.blockType === blockType),
  );
}

export function pathContacts(path: LdPath): LdElement[] {
  return path.elements.filter((element) => isContact(element.type));
}

export function pathOutput(path: LdPath): LdElement | undefined {
  return path.elements.find((element) => isOutputElement(element.type));
}
