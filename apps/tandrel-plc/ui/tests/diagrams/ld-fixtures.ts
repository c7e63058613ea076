// Small builders for ladder documents in tests: an element is [kind, variable, further keys].
import type { LdElement, LdElementFields, LdPath, LdProgram, LdRung } from "../../src/diagrams/ld/model";

export type ElementSpec = [kind: string, variable?: string, fields?: LdElementFields];

let counter = 0;
const id = (prefix: string) => `${prefix}${++counter}`;

export function element([type, variable, fields]: ElementSpec): LdElement {
  return { id: id("t"), type, ...(variable === undefined ? {} : { variable }), ...fields };
}

export function path(...elements: ElementSpec[]): LdPath {
  return { id: id("tp"), elements: elements.map(element) };
}

export function rung(...paths: LdPath[]): LdRung {
  return { id: id("tr"), paths };
}

export function ladder(...rungs: LdRung[]): LdProgram {
  return { version: "2.0", programName: "Test", rungs };
}
