// The constant tables the graphical languages share: register kinds, the block library and the
// ladder element palette. Nothing here changes at run time.

export type IecType = "BOOL" | "INT" | "TIME";

export interface RegisterKind {
  id: string;
  label: string;
  description: string;
  iecType: IecType;
}

function kind(id: string, description: string, iecType: IecType): RegisterKind {
  return { id, label: id, description, iecType };
}

// In the order of the kind picker.
export const registerKinds: readonly RegisterKind[] = [
  kind("X", "Input", "BOOL"),
  kind("Y", "Output", "BOOL"),
  kind("M", "Internal Relay", "BOOL"),
  kind("D", "Data Register", "INT"),
  kind("T", "Timer Value", "INT"),
  kind("C", "Counter Value", "INT"),
  kind("SM", "Special Relay", "BOOL"),
  kind("SD", "Special Register", "INT"),
];

export type BlockCategory =
  | "logic"
  | "arithmetic"
  | "comparison"
  | "timer"
  | "counter"
  | "move"
  | "bistable"
  | "edge"
  | "input"
  | "output";

export interface Pin {
  name: string;
  dataType: IecType;
  direction: "input" | "output";
}

export interface BlockDefinition {
  type: string;
  label: string;
  category: BlockCategory;
  isFunctionBlock?: boolean;
  pins: Pin[];
  stTemplate: string;
}

// Pins written as "NAME:TYPE" so that each block of the table stays on one line.
function pins(direction: Pin["direction"], list: string[]): Pin[] {
  return list.map((entry) => {
    const [name, dataType] = entry.split(":");
    return { name, dataType: dataType as IecType, direction };
  });
}

function block(
  type: string,
  label: string,
  category: BlockCategory,
  inputs: string[],
  outputs: string[],
  stTemplate: string,
  isFunctionBlock = false,
): BlockDefinition {
  const blockPins = [...pins("input", inputs), ...pins("output", outputs)];
  return isFunctionBlock
    ? { type, label, category, isFunctionBlock, pins: blockPins, stTemplate }
    : { type, label, category, pins: blockPins, stTemplate };
}

const binary = (type: string, category: BlockCategory, operand: IecType, result: IecType, operator: string) =>
  block(type, type, category, [`IN1:${operand}`, `IN2:${operand}`], [`OUT:${result}`], `{{OUT}} := {{IN1}} ${operator} {{IN2}};`);

const timer = (type: string) =>
  block(type, type, "timer", ["IN:BOOL", "PT:TIME"], ["Q:BOOL", "ET:TIME"], "{{INSTANCE}}(IN := {{IN}}, PT := {{PT}});", true);

const edge = (type: string) => block(type, type, "edge", ["CLK:BOOL"], ["Q:BOOL"], "{{INSTANCE}}(CLK := {{CLK}});", true);

// In palette order within each group.
export const blockLibrary: readonly BlockDefinition[] = [
  binary("AND", "logic", "BOOL", "BOOL", "AND"),
  binary("OR", "logic", "BOOL", "BOOL", "OR"),
  block("NOT", "NOT", "logic", ["IN:BOOL"], ["OUT:BOOL"], "{{OUT}} := NOT {{IN}};"),
  binary("XOR", "logic", "BOOL", "BOOL", "XOR"),
  binary("ADD", "arithmetic", "INT", "INT", "+"),
  binary("SUB", "arithmetic", "INT", "INT", "-"),
  binary("MUL", "arithmetic", "INT", "INT", "*"),
  binary("DIV", "arithmetic", "INT", "INT", "/"),
  binary("MOD", "arithmetic", "INT", "INT", "MOD"),
  binary("GT", "comparison", "INT", "BOOL", ">"),
  binary("LT", "comparison", "INT", "BOOL", "<"),
  binary("GE", "comparison", "INT", "BOOL", ">="),
  binary("LE", "comparison", "INT", "BOOL", "<="),
  binary("EQ", "comparison", "INT", "BOOL", "="),
  binary("NE", "comparison", "INT", "BOOL", "<>"),
  timer("TON"),
  timer("TOF"),
  timer("TP"),
  block("CTU", "CTU", "counter", ["CU:BOOL", "R:BOOL", "PV:INT"], ["Q:BOOL", "CV:INT"], "{{INSTANCE}}(CU := {{CU}}, R := {{R}}, PV := {{PV}});", true),
  block("CTD", "CTD", "counter", ["CD:BOOL", "LD:BOOL", "PV:INT"], ["Q:BOOL", "CV:INT"], "{{INSTANCE}}(CD := {{CD}}, LD := {{LD}}, PV := {{PV}});", true),
  block("MOVE", "MOVE", "move", ["IN:INT"], ["OUT:INT"], "{{OUT}} := {{IN}};"),
  block("SR", "SR", "bistable", ["SET:BOOL", "RESET1:BOOL"], ["Q1:BOOL"], "{{INSTANCE}}(SET := {{SET}}, RESET1 := {{RESET1}});", true),
  block("RS", "RS", "bistable", ["SET1:BOOL", "RESET:BOOL"], ["Q1:BOOL"], "{{INSTANCE}}(SET1 := {{SET1}}, RESET := {{RESET}});", true),
  edge("R_TRIG"),
  edge("F_TRIG"),
  block("INPUT_PIN", "Input", "input", [], ["OUT:BOOL"], ""),
  block("OUTPUT_PIN", "Output", "output", ["IN:BOOL"], [], ""),
];

export interface LdPaletteElement {
  type: string;
  label: string;
  symbol: string;
  category: string;
  blockType?: string;
}

function element(type: string, label: string, symbol: string, category: string, blockType?: string): LdPaletteElement {
  return blockType === undefined ? { type, label, symbol, category } : { type, label, symbol, category, blockType };
}

const ladderBlock = (label: string, symbol: string, category: string) => element("fb_block", label, symbol, category, label);

export const ldElementPalette: readonly LdPaletteElement[] = [
  element("contact_no", "NO Contact", "| |", "contact"),
  element("contact_nc", "NC Contact", "|/|", "contact"),
  element("contact_re", "Rising Edge", "|P|", "contact"),
  element("contact_fe", "Falling Edge", "|N|", "contact"),
  element("coil", "Coil", "( )", "coil"),
  element("coil_set", "Set Coil", "(S)", "coil"),
  element("coil_reset", "Reset Coil", "(R)", "coil"),
  element("coil_toggle", "Toggle Coil", "(T)", "coil"),
  ladderBlock("TON", "TON", "timer"),
  ladderBlock("TOF", "TOF", "timer"),
  ladderBlock("TP", "TP", "timer"),
  ladderBlock("CTU", "CTU", "counter"),
  ladderBlock("CTD", "CTD", "counter"),
  ladderBlock("MOVE", "MOV", "function"),
  ladderBlock("ADD", "ADD", "function"),
  ladderBlock("GT", "CMP", "function"),
];

// Exact, case-sensitive: a misspelt type is an unknown block, never a near match.
export function findBlock(type: string): BlockDefinition | undefined {
  return blockLibrary.find((definition) => definition.type === type);
}

export function registerName(kindId: string, number: number): string {
  return `${kindId}${number}`;
}

export function inputPins(definition: BlockDefinition): Pin[] {
  return definition.pins.filter((pin) => pin.direction === "input");
}

export function outputPins(definition: BlockDefinition): Pin[] {
  return definition.pins.filter((pin) => pin.direction === "output");
}

// A plain block's statement: every placeholder of each pin replaced by the text bound to it.
export function fillTemplate(definition: BlockDefinition, bound: Record<string, string>): string {
  let statement = definition.stTemplate;
  for (const pin of definition.pins) statement = statement.split(`{{${pin.name}}}`).join(bound[pin.name] ?? "");
  return statement;
}

// A function block's call in the shape its template shows; inputs with nothing bound are left out,
// so the instance keeps the value it had.
export function functionBlockCall(instance: string, definition: BlockDefinition, bound: Record<string, string | undefined>): string {
  const args = inputPins(definition)
    .filter((pin) => bound[pin.name] !== undefined)
    .map((pin) => `${pin.name} := ${bound[pin.name]}`);
  return `${instance}(${args.join(", ")});`;
}

// Names in diagrams (program, variable, instance and step names) must be plain identifiers.
const identifierPattern = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function isIdentifier(text: string): boolean {
  return identifierPattern.test(text);
}
