// SFC chart to one Structured Text PROGRAM: each step a BOOL flag with a copy from the start of
// the scan, each transition a guarded hand-over between flags, each action a statement on them.
import { isIdentifier } from "../library";
import type { TranslationDiagnostic, TranslationResult } from "../translation";
import { isStep, type SfcDocument, type SfcNode } from "./model";
import { readSfcDocument } from "./read";

interface SfcTransition {
  targetStepId: string;
  condition: string;
}

const error = (message: string): TranslationDiagnostic => ({ message, severity: "error" });
const warning = (message: string): TranslationDiagnostic => ({ message, severity: "warning" });
const failed = (diagnostics: TranslationDiagnostic[]): TranslationResult => ({ source: "", diagnostics });

const stepLabel = (node: SfcNode) => (node.data.stepName === undefined ? node.id : node.data.stepName);

// Step numbers: breadth first from the initial step along the connections, then the steps the
// walk never reached, in node order.
function numberSteps(chart: SfcDocument, initial: SfcNode, successors: Map<string, string[]>, byId: Map<string, SfcNode>) {
  const numbers = new Map<string, number>();
  const seen = new Set([initial.id]);
  const queue = [initial.id];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head];
    if (isStep(byId.get(id)) && !numbers.has(id)) numbers.set(id, numbers.size + 1);
    for (const next of successors.get(id) ?? []) {
      if (seen.has(next) || !byId.has(next)) continue;
      seen.add(next);
      queue.push(next);
    }
  }
  const unreachable: TranslationDiagnostic[] = [];
  for (const node of chart.nodes) {
    if (!isStep(node) || numbers.has(node.id)) continue;
    numbers.set(node.id, numbers.size + 1);
    unreachable.push(warning(`Step "${stepLabel(node)}" is not reachable from the initial step`));
  }
  return { numbers, unreachable };
}

const qualifierStatements: Record<string, (step: string, variable: string, statement: string) => string> = {
  N: (s, v) => `    ${v} := ${s};`,
  S: (s, v) => `    IF ${s} AND NOT ${s}_prev THEN ${v} := TRUE; END_IF;`,
  R: (s, v) => `    IF ${s} AND NOT ${s}_prev THEN ${v} := FALSE; END_IF;`,
  P1: (s, _v, x) => `    IF ${s} AND NOT ${s}_prev THEN ${x}; END_IF;`,
  P0: (s, _v, x) => `    IF NOT ${s} AND ${s}_prev THEN ${x}; END_IF;`,
};

export function translateSfc(document: Record<string, unknown>): TranslationResult {
  const chart = readSfcDocument(document);
  const { programName, nodes, edges } = chart;
  if (nodes.length === 0) return { source: `PROGRAM ${programName}\nEND_PROGRAM`, diagnostics: [] };
  if (!isIdentifier(programName)) return failed([error(`Invalid program name: "${programName}"`)]);

  const initials = nodes.filter((node) => node.data.elementType === "initial_step");
  if (initials.length === 0) return failed([error("SFC must have exactly one initial step")]);
  if (initials.length > 1) return failed([error(`Found ${initials.length} initial steps — exactly one required`)]);

  const diagnostics: TranslationDiagnostic[] = [];
  for (const node of nodes) {
    const name = node.data.stepName;
    if (isStep(node) && name && !isIdentifier(name)) diagnostics.push(error(`Invalid step name: "${name}"`));
  }

  const byId = new Map(nodes.map((node) => [node.id, node]));
  const successors = new Map<string, string[]>();
  for (const edge of edges) successors.set(edge.source, [...(successors.get(edge.source) ?? []), edge.target]);
  const { numbers, unreachable } = numberSteps(chart, initials[0], successors, byId);
  diagnostics.push(...unreachable);

  for (const node of nodes) {
    const { elementType, condition, targetStepName } = node.data;
    if (elementType === "transition" && !condition?.trim()) diagnostics.push(error(`Transition at node ${node.id} has no condition`));
    if (elementType !== "jump") continue;
    const target = targetStepName?.trim() ?? "";
    if (target === "") diagnostics.push(error(`Jump at node ${node.id} has no target step name`));
    else if (!nodes.some((step) => isStep(step) && step.data.stepName === target)) diagnostics.push(error(`Jump target "${target}" does not exist`));
  }
  if (diagnostics.some((d) => d.severity === "error")) return failed(diagnostics);

  const steps = [...numbers.keys()].map((id) => byId.get(id)!);
  const flag = (id: string) => `_s${numbers.get(id)}`;
  for (const step of steps) {
    if (!step.data.actions?.length) diagnostics.push(warning(`Step "${stepLabel(step)}" has no actions`));
  }

  const jumpTarget = (jump: SfcNode): string => {
    const name = jump.data.targetStepName!.trim();
    return steps.filter((step) => step.data.stepName === name).at(-1)!.id;
  };
  const loops = new Set<string>();
  const transitionsOf = collectTransitions(byId, successors, jumpTarget, loops);
  const handOvers = steps.map((step) => transitionsOf(step.id));
  for (const id of loops) diagnostics.push(warning(`OR branches at node ${id} lead back to themselves without a step or transition; that loop is ignored`));

  const declarations = steps.map((step) => `    ${flag(step.id)} : BOOL${step === initials[0] ? " := TRUE" : ""};`);
  declarations.push(...steps.map((step) => `    ${flag(step.id)}_prev : BOOL;`));
  const actionVariables = new Set(steps.flatMap((step) => (step.data.actions ?? []).map((a) => a.variableName).filter(Boolean)));
  declarations.push(...[...actionVariables].map((name) => `    ${name} : BOOL;`));

  const statements = steps.map((step) => `    ${flag(step.id)}_prev := ${flag(step.id)};`);
  steps.forEach((step, index) => {
    for (const { targetStepId, condition } of handOvers[index]) {
      const [a, b] = [flag(step.id), flag(targetStepId)];
      statements.push(`    IF ${a} AND (${condition}) THEN`, `        ${a} := FALSE;`, `        ${b} := TRUE;`, "    END_IF;");
    }
  });
  for (const step of steps) {
    for (const action of step.data.actions ?? []) {
      const statement = qualifierStatements[action.qualifier];
      if (!action.variableName || !statement) continue;
      statements.push(statement(flag(step.id), action.variableName, action.expression ?? `${action.variableName} := TRUE`));
    }
  }

  const text = [`PROGRAM ${programName}`, "VAR", ...declarations, "END_VAR", "", ...statements, "END_PROGRAM"];
  return { source: text.join("\n"), diagnostics };
}

// The hand-overs that leave a step, found by following its connections through transitions,
// OR branches and jumps. An OR branch that leads back to itself before reaching a step or a
// transition would expand without end, so such a loop is cut and reported in `loops`.
function collectTransitions(
  byId: Map<string, SfcNode>,
  successors: Map<string, string[]>,
  jumpTarget: (jump: SfcNode) => string,
  loops: Set<string>,
) {
  const kind = (id: string) => byId.get(id)?.data.elementType;
  const isBranch = (id: string) => kind(id) === "or_diverge" || kind(id) === "or_converge";

  // What a node contributes where a step's connection (or a branch's) enters it.
  const entered = (id: string, path: Set<string>): SfcTransition[] => {
    const node = byId.get(id);
    if (isStep(node)) return [{ targetStepId: id, condition: "TRUE" }];
    if (kind(id) === "jump") return [{ targetStepId: jumpTarget(node!), condition: "TRUE" }];
    if (kind(id) === "transition") return fromTransition(node!, id, new Set());
    if (kind(id) === "or_diverge") return fromBranch(id, path);
    return [];
  };

  const fromBranch = (id: string, path: Set<string>): SfcTransition[] => {
    if (path.has(id)) {
      loops.add(id);
      return [];
    }
    const inner = new Set(path).add(id);
    return (successors.get(id) ?? []).flatMap((next) => {
      const node = byId.get(next);
      if (isBranch(next)) return fromBranch(next, inner);
      return node && (isStep(node) || kind(next) === "jump" || kind(next) === "transition") ? entered(next, inner) : [];
    });
  };

  // A transition's connections, passing through OR convergences as if it entered what follows.
  const fromTransition = (transition: SfcNode, id: string, path: Set<string>): SfcTransition[] => {
    const condition = transition.data.condition ?? "";
    return (successors.get(id) ?? []).flatMap((next) => {
      const node = byId.get(next);
      if (isStep(node)) return [{ targetStepId: next, condition }];
      if (kind(next) === "jump") return [{ targetStepId: jumpTarget(node!), condition }];
      if (kind(next) !== "or_converge") return [];
      if (path.has(next)) {
        loops.add(next);
        return [];
      }
      return fromTransition(transition, next, new Set(path).add(next));
    });
  };

  return (stepId: string): SfcTransition[] =>
    (successors.get(stepId) ?? []).flatMap((next) => (kind(next) === "or_converge" ? [] : entered(next, new Set())));
}
