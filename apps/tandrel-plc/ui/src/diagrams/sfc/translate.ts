// SFC chart to one Structured Text PROGRAM: each step a BOOL flag with a copy from the start of
// the scan, each transition a guarded hand-over between flags, each action a statement on them.
import { isIdentifier } from "../library";
import { isLiteral } from "../ld/names";
import { SourceLines, type DiagramElement, type TranslationDiagnostic, type TranslationResult } from "../translation";
import { isStep, sfcTimerTypes, sfcVariableTypes, type SfcDocument, type SfcNode, type SfcVariable } from "./model";
import { readSfcDocument } from "./read";

// A hand-over to a step under a condition; `origin` is the node that carries it (the transition,
// or the step or jump entered straight).
interface SfcTransition {
  targetStepId: string;
  condition: string;
  origin: string;
}

const error = (message: string, element?: DiagramElement): TranslationDiagnostic =>
  element ? { message, severity: "error", element } : { message, severity: "error" };
const warning = (message: string, element?: DiagramElement): TranslationDiagnostic =>
  element ? { message, severity: "warning", element } : { message, severity: "warning" };
const stepFlag = /^_s[0-9]+(_prev)?$/;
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
    unreachable.push(warning(`Step "${stepLabel(node)}" is not reachable from the initial step`, { node: node.id }));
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

// The chart's own variables: each a name of its own, a type the panel offers and, where given, a
// literal value.
function checkVariables(variables: SfcVariable[]): TranslationDiagnostic[] {
  const problems: TranslationDiagnostic[] = [];
  const seen = new Set<string>();
  for (const { name, type, value } of variables) {
    const at = { variable: name };
    if (!isIdentifier(name)) problems.push(error(`Invalid variable name: "${name}"`, at));
    else if (stepFlag.test(name)) problems.push(error(`Variable name "${name}" is taken by the step flags`, at));
    else if (seen.has(name)) problems.push(error(`Variable "${name}" is declared twice`, at));
    seen.add(name);
    if (!sfcVariableTypes.includes(type)) problems.push(error(`Invalid type "${type}" of variable "${name}"`, at));
    if (value && !isLiteral(value)) problems.push(error(`Invalid value "${value}" of variable "${name}" — must be a literal`, at));
  }
  return problems;
}

export function translateSfc(document: Record<string, unknown>): TranslationResult {
  const chart = readSfcDocument(document);
  const { programName, nodes, edges } = chart;
  const variables = chart.declarations ?? [];
  if (nodes.length === 0) return { source: `PROGRAM ${programName}\nEND_PROGRAM`, diagnostics: [] };
  if (!isIdentifier(programName)) return failed([error(`Invalid program name: "${programName}"`)]);

  const initials = nodes.filter((node) => node.data.elementType === "initial_step");
  if (initials.length === 0) return failed([error("SFC must have exactly one initial step")]);
  if (initials.length > 1) return failed([error(`Found ${initials.length} initial steps — exactly one required`, { node: initials[1].id })]);

  const diagnostics: TranslationDiagnostic[] = [];
  for (const node of nodes) {
    const name = node.data.stepName;
    if (isStep(node) && name && !isIdentifier(name)) diagnostics.push(error(`Invalid step name: "${name}"`, { node: node.id }));
  }

  const byId = new Map(nodes.map((node) => [node.id, node]));
  const successors = new Map<string, string[]>();
  for (const edge of edges) successors.set(edge.source, [...(successors.get(edge.source) ?? []), edge.target]);
  const { numbers, unreachable } = numberSteps(chart, initials[0], successors, byId);
  diagnostics.push(...unreachable);

  for (const node of nodes) {
    const { elementType, condition, targetStepName } = node.data;
    const at = { node: node.id };
    if (elementType === "transition" && !condition?.trim()) diagnostics.push(error(`Transition at node ${node.id} has no condition`, at));
    if (elementType !== "jump") continue;
    const target = targetStepName?.trim() ?? "";
    if (target === "") diagnostics.push(error(`Jump at node ${node.id} has no target step name`, at));
    else if (!nodes.some((step) => isStep(step) && step.data.stepName === target)) diagnostics.push(error(`Jump target "${target}" does not exist`, at));
  }
  diagnostics.push(...checkVariables(variables));
  if (diagnostics.some((d) => d.severity === "error")) return failed(diagnostics);

  const steps = [...numbers.keys()].map((id) => byId.get(id)!);
  const flag = (id: string) => `_s${numbers.get(id)}`;
  for (const step of steps) {
    if (!step.data.actions?.length) diagnostics.push(warning(`Step "${stepLabel(step)}" has no actions`, { node: step.id }));
  }

  const jumpTarget = (jump: SfcNode): string => {
    const name = jump.data.targetStepName!.trim();
    return steps.filter((step) => step.data.stepName === name).at(-1)!.id;
  };
  const loops = new Set<string>();
  const transitionsOf = collectTransitions(byId, successors, jumpTarget, loops);
  const handOvers = steps.map((step) => transitionsOf(step.id));
  for (const id of loops) diagnostics.push(warning(`OR branches at node ${id} lead back to themselves without a step or transition; that loop is ignored`, { node: id }));

  // A timer runs while any step that names it in an N action is active; every other action drives
  // a BOOL variable, declared here unless the chart declares it.
  const declared = new Map(variables.map((variable) => [variable.name, variable]));
  const isTimer = (name: string) => sfcTimerTypes.includes(declared.get(name)?.type ?? "");
  const timerSteps = new Map<string, string[]>();
  const actionVariables = new Map<string, string>();
  for (const step of steps) {
    for (const { qualifier, variableName } of step.data.actions ?? []) {
      if (!variableName) continue;
      if (qualifier === "N" && isTimer(variableName)) timerSteps.set(variableName, [...(timerSteps.get(variableName) ?? []), flag(step.id)]);
      else if (!declared.has(variableName) && !actionVariables.has(variableName)) actionVariables.set(variableName, step.id);
    }
  }

  const lines = new SourceLines();
  lines.add(undefined, `PROGRAM ${programName}`, "VAR");
  for (const step of steps) lines.add({ node: step.id }, `    ${flag(step.id)} : BOOL${step === initials[0] ? " := TRUE" : ""};`);
  for (const step of steps) lines.add({ node: step.id }, `    ${flag(step.id)}_prev : BOOL;`);
  for (const [name, stepId] of actionVariables) lines.add({ node: stepId }, `    ${name} : BOOL;`);
  for (const { name, type, value } of variables) {
    lines.add({ variable: name }, `    ${name} : ${type}${value && !isTimer(name) ? ` := ${value}` : ""};`);
  }
  lines.add(undefined, "END_VAR", "");

  for (const step of steps) lines.add({ node: step.id }, `    ${flag(step.id)}_prev := ${flag(step.id)};`);
  steps.forEach((step, index) => {
    for (const { targetStepId, condition, origin } of handOvers[index]) {
      const [a, b] = [flag(step.id), flag(targetStepId)];
      lines.add({ node: origin }, `    IF ${a} AND (${condition}) THEN`, `        ${a} := FALSE;`, `        ${b} := TRUE;`, "    END_IF;");
    }
  });
  for (const step of steps) {
    for (const action of step.data.actions ?? []) {
      const statement = qualifierStatements[action.qualifier];
      if (!action.variableName || !statement || (action.qualifier === "N" && isTimer(action.variableName))) continue;
      lines.add({ node: step.id }, statement(flag(step.id), action.variableName, action.expression ?? `${action.variableName} := TRUE`));
    }
  }
  for (const { name, value } of variables.filter((variable) => isTimer(variable.name))) {
    const running = timerSteps.get(name);
    if (!running) {
      diagnostics.push(warning(`Timer "${name}" runs in no step — give a step the action N ${name}`, { variable: name }));
      continue;
    }
    lines.add({ variable: name }, `    ${name}(IN := ${running.join(" OR ")}${value ? `, PT := ${value}` : ""});`);
  }
  lines.add(undefined, "END_PROGRAM");
  return lines.result(diagnostics);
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
    if (isStep(node)) return [{ targetStepId: id, condition: "TRUE", origin: id }];
    if (kind(id) === "jump") return [{ targetStepId: jumpTarget(node!), condition: "TRUE", origin: id }];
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
      if (isStep(node)) return [{ targetStepId: next, condition, origin: transition.id }];
      if (kind(next) === "jump") return [{ targetStepId: jumpTarget(node!), condition, origin: transition.id }];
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
