// What the SFC editor does to its chart, without React: palette, function keys, new nodes and the
// edits of a step's action list.
import type { Point } from "../../../diagrams/fbd/model";
import { isStep, sfcTimerTypes, type SfcAction, type SfcNode, type SfcNodeData, type SfcVariable } from "../../../diagrams/sfc/model";
import { nextNodeId, snapToGrid } from "../diagram/diagramText";

export const sfcDragType = "application/sfc-element";
export const sfcGrid: [number, number] = [120, 100];

export const sfcCategoryColours = { step: "#10b981", transition: "#f59e0b", branch: "#a855f7", jump: "#6c7086" } as const;
export type SfcCategory = keyof typeof sfcCategoryColours;

export const sfcElementPalette: { type: string; label: string; symbol: string; category: SfcCategory }[] = [
  { type: "step", label: "Step", symbol: "[ ]", category: "step" },
  { type: "initial_step", label: "Initial Step", symbol: "[[ ]]", category: "step" },
  { type: "transition", label: "Transition", symbol: "---", category: "transition" },
  { type: "or_diverge", label: "OR Diverge", symbol: "<>", category: "branch" },
  { type: "or_converge", label: "OR Converge", symbol: "><", category: "branch" },
  { type: "jump", label: "Jump", symbol: ">>", category: "jump" },
];

export const sfcPaletteFilters: { label: string; category?: SfcCategory }[] = [
  { label: "All" },
  { label: "Steps", category: "step" },
  { label: "Trans.", category: "transition" },
  { label: "Branch", category: "branch" },
  { label: "Jumps", category: "jump" },
];

export const qualifierColours: Record<string, string> = { N: "#10b981", S: "#3b82f6", R: "#ef4444", P1: "#f59e0b", P0: "#a855f7" };

export const sfcFunctionKeys = [
  { key: "F5", help: "Step", elementType: "step" },
  { key: "F6", help: "Initial Step", elementType: "initial_step" },
  { key: "F7", help: "Transition", elementType: "transition" },
  { key: "F8", help: "OR Diverge", elementType: "or_diverge" },
  { key: "F9", help: "OR Converge", elementType: "or_converge" },
  { key: "F10", help: "Jump", elementType: "jump" },
  { key: "F11", help: "AND Diverge (*)", elementType: "and_diverge" },
  { key: "F12", help: "AND Converge (*)", elementType: "and_converge" },
];

// The size of each kind of node as drawn, for placing a new one before the canvas has measured it.
export function sfcNodeSize(type?: string): { width: number; height: number } {
  if (type === "step" || type === "initial_step") return { width: 180, height: 80 };
  if (type === "transition") return { width: 180, height: 40 };
  if (type === "or_diverge" || type === "or_converge") return { width: 40, height: 40 };
  if (type === "jump") return { width: 130, height: 40 };
  return { width: 150, height: 40 };
}

// The drag data is the JSON text {"elementType": kind}; anything else names no element.
export function droppedElementType(text: string): string | undefined {
  try {
    const parsed: unknown = JSON.parse(text);
    const kind = (parsed as { elementType?: unknown } | null)?.elementType;
    return sfcElementPalette.some((entry) => entry.type === kind) ? (kind as string) : undefined;
  } catch {
    return undefined;
  }
}

export function newSfcNode(elementType: string, point: Point, nodes: readonly SfcNode[]): SfcNode {
  const data: SfcNodeData = { elementType, pinValues: {} };
  if (elementType === "step" || elementType === "initial_step") {
    data.stepName = `Step_${nodes.filter(isStep).length + 1}`;
    data.actions = [];
  } else if (elementType === "transition") data.condition = "";
  else if (elementType === "jump") data.targetStepName = "";
  return { id: nextNodeId(nodes), type: elementType, position: snapToGrid(point, ...sfcGrid), data };
}

// Each edit hands back the whole list; an expression read from a file rides along untouched.
export function setActionField(actions: readonly SfcAction[], index: number, field: "qualifier" | "variableName", value: string): SfcAction[] {
  return actions.map((action, at) => (at === index ? { ...action, [field]: value } : action));
}

export function addAction(actions: readonly SfcAction[]): SfcAction[] {
  return [...actions, { qualifier: "N", variableName: "" }];
}

export function removeAction(actions: readonly SfcAction[], index: number): SfcAction[] {
  return actions.filter((_, at) => at !== index);
}

// The variables panel: a new row gets the first free name Var_N and the type BOOL.
export function addVariable(variables: readonly SfcVariable[]): SfcVariable[] {
  let number = 1;
  while (variables.some((variable) => variable.name === `Var_${number}`)) number += 1;
  return [...variables, { name: `Var_${number}`, type: "BOOL" }];
}

// An emptied value is left out of the file rather than kept as an empty text.
export function setVariableField(variables: readonly SfcVariable[], index: number, field: keyof SfcVariable, text: string): SfcVariable[] {
  return variables.map((variable, at) => {
    if (at !== index) return variable;
    const changed = { ...variable, [field]: text };
    if (field === "value" && text === "") delete changed.value;
    return changed;
  });
}

export function removeVariable(variables: readonly SfcVariable[], index: number): SfcVariable[] {
  return variables.filter((_, at) => at !== index);
}

// What the value field asks for: the preset time of a timer, the initial value of anything else.
export function valuePlaceholder(type: string): string {
  if (sfcTimerTypes.includes(type)) return "PT, e.g. T#5S";
  return { BOOL: "FALSE", TIME: "T#0MS", REAL: "0.0" }[type] ?? "0";
}
