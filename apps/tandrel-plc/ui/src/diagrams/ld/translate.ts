// Ladder document to one Structured Text PROGRAM. Pure: every call starts afresh.
import { findBlock, inputPins } from "../library";
import { SourceLines, type TranslationDiagnostic, type TranslationResult } from "../translation";
import { isCoil, isContact, type LdElement, type LdProgram, type LdRung } from "./model";
import { isIdentifier, isPinValue, isTypeName, isVariableReference } from "./names";

const indent = "    ";

// The output a rung writes, with what tells two outputs apart.
interface RungOutput {
  element: LdElement;
  key: string;
  name: string;
}

class Declarations {
  readonly inputs = new Set<string>();
  readonly outputs = new Set<string>();
  // Map keeps the position of the first entry when a later one replaces the type.
  readonly internals = new Map<string, string>();
  readonly instances = new Map<string, string>();
  readonly edges: { name: string; watched: string }[] = [];

  // Only plain identifiers are declared; "delay.Q" names a member of an instance.
  declare(element: LdElement, asWriter: boolean): void {
    const name = element.variable;
    if (!name || !isIdentifier(name)) return;
    if (!asWriter && element.registerType === "X") this.inputs.add(name);
    else if (asWriter && element.registerType === "Y") this.outputs.add(name);
    else this.internals.set(name, element.variableType || "BOOL");
  }

  edge(kind: "rtrig" | "ftrig", watched: string): string {
    const name = `__${kind}_${this.edges.length + 1}`;
    this.edges.push({ name, watched });
    return name;
  }

  lines(): string[] {
    const lines: string[] = [];
    const section = (header: string, entries: string[]) => {
      if (entries.length > 0) lines.push(header, ...entries, "END_VAR");
    };
    section("VAR_INPUT", [...this.inputs].map((name) => `${indent}${name} : BOOL;`));
    section("VAR_OUTPUT", [...this.outputs].map((name) => `${indent}${name} : BOOL;`));
    section("VAR", [
      ...[...this.internals]
        .filter(([name]) => !this.inputs.has(name) && !this.outputs.has(name))
        .map(([name, type]) => `${indent}${name} : ${type};`),
      ...[...this.instances].map(([name, type]) => `${indent}${name} : ${type};`),
      ...this.edges.map(({ name }) => `${indent}${name} : ${name.includes("ftrig") ? "F_TRIG" : "R_TRIG"};`),
    ]);
    return lines;
  }
}

const text = (value: unknown) => String(value);

// Names the translation would make up for an element without one; they carry the element's id,
// so the id has to keep them identifiers too.
function madeUpName(element: LdElement): string | undefined {
  if (isContact(element.type) && !element.variable) return `__var_${element.id}`;
  if (isCoil(element.type) && !element.variable) return `__coil_${element.id}`;
  if (element.type === "fb_block" && !element.instanceName) return `__fb_${element.id}`;
  return undefined;
}

function checkElement(element: LdElement, rungIndex: number, errors: TranslationDiagnostic[]): void {
  const error = (message: string) => errors.push({ message, severity: "error", element: { rung: rungIndex } });
  if (element.variable && !isVariableReference(text(element.variable))) {
    error(`Invalid variable name: "${text(element.variable)}"`);
  }
  if (element.instanceName && !isIdentifier(text(element.instanceName))) {
    error(`Invalid instance name: "${text(element.instanceName)}"`);
  }
  if (element.variableType && !isTypeName(text(element.variableType))) {
    error(`Invalid variable type: "${text(element.variableType)}"`);
  }
  if (element.type === "fb_block" && element.pinValues) {
    for (const [pin, value] of Object.entries(element.pinValues)) {
      if (value && !isPinValue(text(value))) error(`Invalid value for pin ${pin}: "${text(value)}"`);
    }
  }
  const madeUp = madeUpName(element);
  if (madeUp !== undefined && !isIdentifier(madeUp)) error(`Invalid element id: "${text(element.id)}"`);
}

function checkNames(program: LdProgram): TranslationDiagnostic[] {
  const errors: TranslationDiagnostic[] = [];
  if (!isIdentifier(text(program.programName))) {
    errors.push({ message: `Invalid program name: "${text(program.programName)}"`, severity: "error" });
  }
  program.rungs.forEach((rung, rungIndex) => {
    for (const path of rung.paths) for (const element of path.elements) checkElement(element, rungIndex, errors);
  });
  return errors;
}

function contactExpression(element: LdElement, declarations: Declarations): string {
  const variable = element.variable || `__var_${element.id}`;
  switch (element.type) {
    case "contact_nc":
      return `NOT ${variable}`;
    case "contact_re":
      return `${declarations.edge("rtrig", variable)}.Q`;
    case "contact_fe":
      return `${declarations.edge("ftrig", variable)}.Q`;
    default:
      return variable;
  }
}

function outputOf(element: LdElement): RungOutput {
  if (element.type === "fb_block") {
    const name = element.instanceName || `__fb_${element.id}`;
    return { element, name, key: `fb_block ${element.blockType || "TON"} ${name}` };
  }
  const name = element.variable || `__coil_${element.id}`;
  return { element, name, key: `${element.type} ${name}` };
}

function coilStatement(kind: string, output: string, condition: string): string {
  switch (kind) {
    case "coil_set":
      return `${indent}IF ${condition} THEN ${output} := TRUE; END_IF;`;
    case "coil_reset":
      return `${indent}IF ${condition} THEN ${output} := FALSE; END_IF;`;
    case "coil_toggle":
      return `${indent}IF ${condition} THEN ${output} := NOT ${output}; END_IF;`;
    default:
      return `${indent}${output} := ${condition};`;
  }
}

// The rung condition goes to IN, or to the count input of a counter, which has no IN.
function conditionPin(blockType: string): string {
  return blockType === "CTU" ? "CU" : blockType === "CTD" ? "CD" : "IN";
}

function blockStatement(output: RungOutput, condition: string, declarations: Declarations): string | undefined {
  const blockType = output.element.blockType || "TON";
  const definition = findBlock(blockType);
  if (!definition) return undefined;
  declarations.instances.set(output.name, blockType);
  const bound = new Map<string, string>([[conditionPin(blockType), condition]]);
  for (const [pin, value] of Object.entries(output.element.pinValues ?? {})) {
    if (value && !bound.has(pin)) bound.set(pin, text(value));
  }
  const args = inputPins(definition)
    .filter((pin) => bound.has(pin.name))
    .map((pin) => `${pin.name} := ${bound.get(pin.name)}`);
  return `${indent}${output.name}(${args.join(", ")});`;
}

function rungName(rung: LdRung): string {
  return rung.label ?? rung.id;
}

function translateRung(
  rung: LdRung,
  rungIndex: number,
  declarations: Declarations,
  diagnostics: TranslationDiagnostic[],
): string | undefined {
  const warn = (message: string) => diagnostics.push({ message, severity: "warning", element: { rung: rungIndex } });
  const terms: string[] = [];
  const outputs: RungOutput[] = [];
  for (const path of rung.paths) {
    const expressions: string[] = [];
    for (const element of path.elements) {
      if (isContact(element.type)) {
        declarations.declare(element, false);
        expressions.push(contactExpression(element, declarations));
      } else if (isCoil(element.type)) {
        declarations.declare(element, true);
        outputs.push(outputOf(element));
      } else if (element.type === "fb_block") {
        outputs.push(outputOf(element));
      }
    }
    if (expressions.length > 0) terms.push(expressions.join(" AND "));
  }
  const condition = terms.length === 0 ? "TRUE" : terms.length === 1 ? terms[0] : `(${terms.join(" OR ")})`;
  const output = outputs.at(-1);
  if (!output) {
    warn(`Rung "${rungName(rung)}" has no output`);
    return undefined;
  }
  // Only the last output is written; the same coil repeated on every path is the usual way to OR
  // paths into one output and says nothing more.
  if (outputs.some((other) => other.key !== output.key)) {
    warn(`Rung "${rungName(rung)}" ends in different outputs — only the last one, "${output.name}", is written`);
  }
  if (output.element.type === "fb_block") return blockStatement(output, condition, declarations);
  if (output.element.type === "coil_toggle") {
    warn(`Toggle coil "${output.name}" toggles every scan cycle — consider using R_TRIG`);
  }
  return coilStatement(output.element.type, output.name, condition);
}

export function translateLdToSt(program: LdProgram): TranslationResult {
  const header = `PROGRAM ${program.programName}`;
  if (program.rungs.length === 0) return { source: `${header}\nEND_PROGRAM`, diagnostics: [] };

  const errors = checkNames(program);
  if (errors.length > 0) return { source: "", diagnostics: errors };

  const declarations = new Declarations();
  const diagnostics: TranslationDiagnostic[] = [];
  const rungStatements: [string, number][] = [];
  program.rungs.forEach((rung, rungIndex) => {
    const statement = translateRung(rung, rungIndex, declarations, diagnostics);
    if (statement !== undefined) rungStatements.push([statement, rungIndex]);
  });
  // The edge detectors run before any rung reads them; the last one made stands first.
  const edgeCalls = declarations.edges
    .map(({ name, watched }) => `${indent}${name}(CLK := ${watched});`)
    .reverse();
  const lines = new SourceLines();
  lines.add(undefined, header, ...declarations.lines());
  if (edgeCalls.length + rungStatements.length > 0) lines.add(undefined, "", ...edgeCalls);
  for (const [statement, rungIndex] of rungStatements) lines.add({ rung: rungIndex }, ...statement.split("\n"));
  lines.add(undefined, "END_PROGRAM");
  return lines.result(diagnostics);
}

// The build hands over the parsed file; a document of the wrong shape throws, which the build
// reports as a parse error.
export function translateLd(document: Record<string, unknown>): TranslationResult {
  return translateLdToSt(document as unknown as LdProgram);
}
