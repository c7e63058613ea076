// The simulation bench's layout: which variables get switches, lamps or plain rows, and their state.
import { MISSING_FIGURE } from "./charts/format";

export interface CompiledVariableView {
  name: string;
  type_name: string;
}

export interface WatchRecordLike {
  name: string;
  value: unknown;
  display_value: string;
  type_name: string;
  quality: string;
}

export interface SimulationRow {
  name: string;
  display: string;
  quality: string;
  isBool: boolean;
  on: boolean;
  forcedHere: boolean;
}

export interface SimulationGroup {
  title: string;
  rows: SimulationRow[];
}

export interface SimulationLayout {
  inputs: SimulationGroup[];
  outputs: SimulationGroup[];
  internal: SimulationGroup[];
}

const GROUP_TITLES: Record<string, string> = {
  X: "Inputs",
  Y: "Outputs",
  M: "Internal Relays",
  D: "Data Registers",
  T: "Timers",
  C: "Counters",
};
const INTERNAL_ORDER = ["M", "D", "T", "C"];

export function letterPrefix(name: string): string {
  return /^[A-Za-z]*/.exec(name)![0];
}

export function groupTitle(prefix: string): string {
  if (prefix === "") return "Other";
  return GROUP_TITLES[prefix] ?? prefix;
}

// A local run sends values in their tagged form ({"Bool": true}); a remote run sends them plain.
// Both must light the same lamps, so a one-key tagged object is read as its inner value.
export function plainValue(value: unknown): unknown {
  if (value !== null && typeof value === "object" && !Array.isArray(value)) {
    const entries = Object.entries(value);
    if (entries.length === 1) return entries[0][1];
  }
  return value;
}

function isTrueValue(value: unknown): boolean {
  const plain = plainValue(value);
  return plain === true || plain === 1;
}

function inputIsOn(value: unknown): boolean {
  const plain = plainValue(value);
  return plain === true || plain === 1 || plain === "TRUE" || plain === "1";
}

type Kind = "input" | "output" | "internal";

function kindOf(prefix: string): Kind {
  if (prefix.startsWith("X")) return "input";
  if (prefix.startsWith("Y")) return "output";
  return "internal";
}

function rowFor(
  variable: CompiledVariableView,
  kind: Kind,
  record: WatchRecordLike | undefined,
  simulationInputs: Readonly<Record<string, boolean>>,
): SimulationRow {
  const forcedHere = kind === "input" && variable.name in simulationInputs;
  let on: boolean;
  if (kind === "input") on = forcedHere || (record !== undefined && inputIsOn(record.value));
  else if (kind === "output")
    on =
      record !== undefined &&
      (isTrueValue(record.value) || record.display_value === "TRUE" || record.display_value === "1");
  else on = record !== undefined && isTrueValue(record.value);
  return {
    name: variable.name,
    display: record ? record.display_value : MISSING_FIGURE,
    quality: record ? record.quality : "good",
    isBool: (record ? record.type_name : variable.type_name) === "BOOL",
    on,
    forcedHere,
  };
}

function grouped(entries: { prefix: string; row: SimulationRow }[]): Map<string, SimulationGroup> {
  const groups = new Map<string, SimulationGroup>();
  for (const { prefix, row } of entries) {
    let group = groups.get(prefix);
    if (!group) {
      group = { title: groupTitle(prefix), rows: [] };
      groups.set(prefix, group);
    }
    group.rows.push(row);
  }
  return groups;
}

export function simulationLayout(
  compiled: readonly CompiledVariableView[],
  watched: readonly WatchRecordLike[],
  simulationInputs: Readonly<Record<string, boolean>>,
): SimulationLayout {
  const records = new Map<string, WatchRecordLike>();
  for (const record of watched) if (!records.has(record.name)) records.set(record.name, record);
  const lists: Record<Kind, { prefix: string; row: SimulationRow }[]> = {
    input: [],
    output: [],
    internal: [],
  };
  for (const variable of compiled) {
    const prefix = letterPrefix(variable.name);
    const kind = kindOf(prefix);
    lists[kind].push({ prefix, row: rowFor(variable, kind, records.get(variable.name), simulationInputs) });
  }
  const internal = grouped(lists.internal);
  const known = INTERNAL_ORDER.filter((p) => internal.has(p)).map((p) => internal.get(p)!);
  const others = [...internal].filter(([p]) => !INTERNAL_ORDER.includes(p)).map(([, g]) => g);
  return {
    inputs: [...grouped(lists.input).values()],
    outputs: [...grouped(lists.output).values()],
    internal: [...known, ...others],
  };
}
