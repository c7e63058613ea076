// What the FBD editor does to its document, without React: palette, function keys, new nodes and
// the edits of the register fields.
import type { FbdNode, FbdNodeData, FbdNodeKind, Point } from "../../../diagrams/fbd/model";
import { blockLibrary, findBlock, registerKinds, registerName, type BlockCategory, type BlockDefinition } from "../../../diagrams/library";
import { nextNodeId } from "../diagram/diagramText";

export const fbdDragType = "application/fbd-block";

interface PaletteGroup {
  title: string;
  colour: string;
  blocks: BlockDefinition[];
}

const groups: { title: string; colour: string; categories: BlockCategory[] }[] = [
  { title: "I/O", colour: "#10b981", categories: ["input", "output"] },
  { title: "Logic", colour: "#7c3aed", categories: ["logic"] },
  { title: "Arithmetic", colour: "#3b82f6", categories: ["arithmetic"] },
  { title: "Compare", colour: "#f59e0b", categories: ["comparison"] },
  { title: "Timers", colour: "#f59e0b", categories: ["timer"] },
  { title: "Counters", colour: "#8b5cf6", categories: ["counter"] },
  { title: "Move", colour: "#6c7086", categories: ["move"] },
  { title: "Bistable", colour: "#ef4444", categories: ["bistable"] },
  { title: "Edge", colour: "#06b6d4", categories: ["edge"] },
];

export const fbdPaletteGroups: PaletteGroup[] = groups
  .map(({ title, colour, categories }) => ({ title, colour, blocks: blockLibrary.filter((b) => categories.includes(b.category)) }))
  .filter((group) => group.blocks.length > 0);

export const fbdFunctionKeys = [
  { key: "F5", help: "LD (Input)", blockType: "INPUT_PIN" },
  { key: "F6", help: "AND", blockType: "AND" },
  { key: "F7", help: "OR", blockType: "OR" },
  { key: "F8", help: "OUT (Output)", blockType: "OUTPUT_PIN" },
  { key: "F9", help: "NOT", blockType: "NOT" },
  { key: "F10", help: "TON", blockType: "TON" },
  { key: "F11", help: "MOVE", blockType: "MOVE" },
  { key: "F12", help: "XOR", blockType: "XOR" },
];

const kindByCategory: Partial<Record<BlockCategory, FbdNodeKind>> = { input: "input_pin", output: "output_pin", timer: "timer", counter: "counter" };

export function nodeKindFor(category: BlockCategory): FbdNodeKind {
  return kindByCategory[category] ?? "block";
}

export const isVariableEntry = (blockType: string) => blockType === "INPUT_PIN" || blockType === "OUTPUT_PIN";

// Inputs dropped on the canvas continue after the largest number of their own kind.
export function nextRegisterNumber(nodes: readonly FbdNode[], kind: string): number {
  const numbers = nodes.filter((n) => n.data.registerType === kind && typeof n.data.registerNumber === "number").map((n) => n.data.registerNumber as number);
  return numbers.length === 0 ? 0 : Math.max(...numbers) + 1;
}

// Inputs and outputs inserted by function key share one number sequence for the whole session.
let functionKeyRegister = 100;
export function nextFunctionKeyRegister(): number {
  functionKeyRegister += 1;
  return functionKeyRegister;
}

// Nodes inserted by key are placed on a lattice this fine, each about this large before the
// canvas has measured it.
export const fbdKeyStep = { x: 40, y: 40 };
export function fbdNodeSize(): { width: number; height: number } {
  return { width: 130, height: 80 };
}

// `registerNumber` is asked for only when the new node is an input or output entry.
export function newFbdNode(
  blockType: string,
  position: Point,
  nodes: readonly FbdNode[],
  registerNumber: (kind: string) => number,
  now = Date.now(),
): FbdNode | undefined {
  const definition = findBlock(blockType);
  if (!definition) return undefined;
  // Keys in the order the file shows them: type and label, instance, values, then the register.
  const instance = definition.isFunctionBlock ? { instanceName: `${blockType.toLowerCase()}_${now}` } : {};
  const data: FbdNodeData = { blockType, label: definition.label, ...instance, pinValues: {} };
  if (isVariableEntry(blockType)) {
    const kind = definition.category === "input" ? "X" : "Y";
    const number = registerNumber(kind);
    Object.assign(data, { registerType: kind, registerNumber: number, variableName: registerName(kind, number), variableType: "BOOL" });
  }
  return { id: nextNodeId(nodes), type: nodeKindFor(definition.category), position, data };
}

export const defaultRegisterKind = (data: FbdNodeData) => data.registerType ?? (data.blockType === "OUTPUT_PIN" ? "Y" : "X");
const iecTypeOf = (kind: string) => registerKinds.find((k) => k.id === kind)?.iecType ?? "BOOL";

export function chooseRegisterKind(data: FbdNodeData, kind: string): Partial<FbdNodeData> {
  const number = data.registerNumber ?? 0;
  return { registerType: kind, variableName: registerName(kind, number), variableType: iecTypeOf(kind) };
}

// A typed name makes the node a free variable: it no longer belongs to a register.
export function typeVariableName(text: string): Partial<FbdNodeData> {
  return { variableName: text, registerType: undefined, registerNumber: undefined };
}

export function stepRegister(data: FbdNodeData, delta: number): Partial<FbdNodeData> {
  const kind = defaultRegisterKind(data);
  const number = Math.max(0, (data.registerNumber ?? 0) + delta);
  return { registerNumber: number, variableName: registerName(kind, number), variableType: iecTypeOf(kind) };
}

export function shownVariableName(data: FbdNodeData): string {
  return data.variableName ?? registerName(defaultRegisterKind(data), data.registerNumber ?? 0);
}
