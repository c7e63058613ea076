// FBD document to one Structured Text PROGRAM. Blocks are emitted in execution order (producers
// before consumers); a block feeding an output variable writes straight into it, any other
// connection goes through an intermediate variable.
import { findBlock, fillTemplate, functionBlockCall, inputPins, isIdentifier, outputPins, type BlockDefinition } from "../library";
import { SourceLines, type TranslationDiagnostic, type TranslationResult } from "../translation";
import type { FbdDocument, FbdEdge, FbdNode } from "./model";
import { readFbdDocument } from "./read";
// One rule for every diagram language on what a file may put into the program.
import { isPinValue, isTypeName } from "../ld/names";

export function topologicalOrder(nodes: FbdNode[], edges: FbdEdge[]): { order: string[]; cycle: boolean } {
  const inCount = new Map<string, number>();
  const successors = new Map<string, string[]>();
  for (const node of nodes) {
    if (inCount.has(node.id)) continue;
    inCount.set(node.id, 0);
    successors.set(node.id, []);
  }
  for (const edge of edges) {
    if (!inCount.has(edge.source) || !inCount.has(edge.target)) continue;
    successors.get(edge.source)!.push(edge.target);
    inCount.set(edge.target, inCount.get(edge.target)! + 1);
  }
  const queue = [...inCount.keys()].filter((id) => inCount.get(id) === 0);
  const order: string[] = [];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head];
    order.push(id);
    for (const next of successors.get(id)!) {
      const count = inCount.get(next)! - 1;
      inCount.set(next, count);
      if (count === 0) queue.push(next);
    }
  }
  return { order, cycle: order.length < nodes.length };
}

interface Connection {
  source: string;
  sourcePin: string;
  targetPin: string;
}

const isVariableEntry = (node: FbdNode) => node.data.blockType === "INPUT_PIN" || node.data.blockType === "OUTPUT_PIN";
const nameRule = "must match [A-Za-z_][A-Za-z0-9_]*";

// The engine has no bistables, so SR and RS keep their output in a hidden variable of their own.
const bistables: Record<string, (state: string, bound: Record<string, string>) => string> = {
  SR: (q, b) => `${q} := ${b.SET ?? "FALSE"} OR (${q} AND NOT ${b.RESET1 ?? "FALSE"});`,
  RS: (q, b) => `${q} := NOT ${b.RESET ?? "FALSE"} AND (${b.SET1 ?? "FALSE"} OR ${q});`,
};
const bistableState = (instance: string) => `__${instance}_Q1`;

function checkNames(nodes: FbdNode[], incoming: Map<string, Connection[]>): TranslationDiagnostic[] {
  const errors: TranslationDiagnostic[] = [];
  for (const node of nodes) {
    const error = (message: string) => errors.push({ message, severity: "error", element: { node: node.id } });
    const { variableName, variableType, instanceName, pinValues } = node.data;
    if (isVariableEntry(node) && variableName && !isIdentifier(variableName)) error(`Invalid variable name: "${variableName}" — ${nameRule}`);
    if (instanceName && !isIdentifier(instanceName)) error(`Invalid instance name: "${instanceName}" — ${nameRule}`);
    if (isVariableEntry(node) && variableType && !isTypeName(variableType)) {
      error(`Invalid variable type: "${variableType}" — must be a type name such as BOOL or INT`);
    }
    const definition = findBlock(node.data.blockType);
    if (!definition) continue;
    const connected = new Set((incoming.get(node.id) ?? []).map((c) => c.targetPin));
    for (const pin of inputPins(definition)) {
      const value = pinValues[pin.name];
      if (value === undefined || value === "" || connected.has(pin.name)) continue;
      if (typeof value !== "string" || !isPinValue(value)) {
        error(`Invalid value "${String(value)}" for pin "${pin.name}" of block "${node.data.label}" — must be a literal or a variable reference`);
      }
    }
  }
  return errors;
}

export function translateFbd(document: Record<string, unknown>): TranslationResult {
  const diagram: FbdDocument = readFbdDocument(document);
  const { programName, nodes, edges } = diagram;
  if (nodes.length === 0) return { source: `PROGRAM ${programName}\nEND_PROGRAM`, diagnostics: [] };

  const diagnostics: TranslationDiagnostic[] = [];
  if (!isIdentifier(programName)) diagnostics.push({ message: `Invalid program name: "${programName}"`, severity: "error" });
  const { order, cycle } = topologicalOrder(nodes, edges);
  if (cycle) {
    diagnostics.push({ message: "Diagram contains a cycle — FBD execution order must be acyclic", severity: "error" });
    return { source: "", diagnostics };
  }

  const byId = new Map(nodes.map((node) => [node.id, node]));
  const incoming = new Map<string, Connection[]>();
  const outgoing = new Map<string, FbdEdge[]>();
  for (const edge of edges) {
    outgoing.set(edge.source, [...(outgoing.get(edge.source) ?? []), edge]);
    const connection = {
      source: edge.source,
      sourcePin: edge.data?.sourcePin || edge.sourceHandle || "OUT",
      targetPin: edge.data?.targetPin || edge.targetHandle || "",
    };
    incoming.set(edge.target, [...(incoming.get(edge.target) ?? []), connection]);
  }

  diagnostics.push(...checkNames(nodes, incoming));
  if (diagnostics.length > 0) return { source: "", diagnostics };

  // Each line with the node it was written for.
  type Line = [text: string, nodeId: string];
  const inputLines: Line[] = [];
  const outputLines: Line[] = [];
  const instanceLines: Line[] = [];
  // A variable the diagram writes is its output even where the diagram reads it back (a latch's
  // own contact): declared once, as an output.
  const written = new Set(nodes.filter((n) => n.data.blockType === "OUTPUT_PIN" && n.data.variableName).map((n) => n.data.variableName));
  for (const node of nodes) {
    const { blockType, variableName, variableType, instanceName } = node.data;
    const definition = findBlock(blockType);
    if (!definition) continue;
    const variableLine: Line = [`    ${variableName} : ${variableType || "BOOL"};`, node.id];
    if (blockType === "INPUT_PIN" && variableName) {
      if (!written.has(variableName)) inputLines.push(variableLine);
    }
    else if (blockType === "OUTPUT_PIN" && variableName) outputLines.push(variableLine);
    else if (definition.isFunctionBlock && instanceName) {
      instanceLines.push([bistables[blockType] ? `    ${bistableState(instanceName)} : BOOL;` : `    ${instanceName} : ${blockType};`, node.id]);
    }
  }

  const intermediates = new Map<string, { name: string; type: string }[]>();
  const intermediateNames = new Map<string, string>();
  const instanceOf = (node: FbdNode) => node.data.instanceName || `__fb_${node.id}`;
  const isOutputEntry = (id: string) => byId.get(id)?.data.blockType === "OUTPUT_PIN";

  const outputExpression = (nodeId: string, pin: string): string => {
    const node = byId.get(nodeId);
    if (!node) return "__unknown";
    if (node.data.blockType === "INPUT_PIN") return node.data.variableName || `__input_${node.id}`;
    const definition = findBlock(node.data.blockType);
    if (definition?.isFunctionBlock) {
      return bistables[definition.type] ? bistableState(instanceOf(node)) : `${instanceOf(node)}.${pin}`;
    }
    const direct = outgoing.get(nodeId)?.find((e) => (pin === "OUT" || e.sourceHandle === pin) && isOutputEntry(e.target));
    if (direct) {
      const output = byId.get(direct.target)!;
      return output.data.variableName || `__output_${output.id}`;
    }
    const key = `${nodeId}\u0000${pin}`;
    const known = intermediateNames.get(key);
    if (known) return known;
    const name = `__t${intermediateNames.size + 1}`;
    intermediateNames.set(key, name);
    const type = definition?.pins.find((p) => p.name === pin)?.dataType ?? "BOOL";
    intermediates.set(nodeId, [...(intermediates.get(nodeId) ?? []), { name, type }]);
    return name;
  };

  const bindInputs = (node: FbdNode, definition: BlockDefinition): Record<string, string> => {
    const bound: Record<string, string> = {};
    for (const connection of incoming.get(node.id) ?? []) {
      if (inputPins(definition).some((pin) => pin.name === connection.targetPin)) {
        bound[connection.targetPin] = outputExpression(connection.source, connection.sourcePin);
      }
    }
    for (const pin of inputPins(definition)) {
      const value = node.data.pinValues[pin.name];
      if (bound[pin.name] === undefined && value) bound[pin.name] = value;
    }
    return bound;
  };

  const statements: Line[] = [];
  for (const id of order) {
    const node = byId.get(id);
    const definition = node && findBlock(node.data.blockType);
    if (!node || !definition || isVariableEntry(node)) continue;
    const bound = bindInputs(node, definition);
    if (definition.isFunctionBlock) {
      const instance = instanceOf(node);
      const bistable = bistables[definition.type];
      if (bistable) statements.push([`    ${bistable(bistableState(instance), bound)}`, id]);
      else statements.push([`    ${functionBlockCall(instance, definition, bound)}`, id]);
      for (const pin of outputPins(definition)) {
        for (const edge of outgoing.get(id) ?? []) {
          const output = byId.get(edge.target);
          if (edge.sourceHandle !== pin.name || !isOutputEntry(edge.target) || !output?.data.variableName) continue;
          statements.push([`    ${output.data.variableName} := ${outputExpression(id, pin.name)};`, output.id]);
        }
      }
    } else if (outputPins(definition).length > 0) {
      for (const pin of outputPins(definition)) bound[pin.name] = outputExpression(id, pin.name);
      for (const pin of inputPins(definition)) bound[pin.name] ??= "__unconnected";
      statements.push([`    ${fillTemplate(definition, bound)}`, id]);
    }
  }

  const intermediateLines = [...intermediates.entries()].flatMap(([nodeId, list]) => list.map(({ name, type }): Line => [`    ${name} : ${type};`, nodeId]));

  for (const node of nodes) {
    const definition = findBlock(node.data.blockType);
    if (!definition || isVariableEntry(node)) continue;
    const connected = new Set((incoming.get(node.id) ?? []).map((c) => c.targetPin));
    for (const pin of inputPins(definition)) {
      if (!connected.has(pin.name) && !node.data.pinValues[pin.name]) {
        diagnostics.push({ message: `Block "${node.data.label}" pin "${pin.name}" is not connected`, severity: "warning", element: { node: node.id } });
      }
    }
  }

  const lines = new SourceLines();
  const section = (head: string, entries: Line[]) => {
    if (entries.length === 0) return;
    lines.add(undefined, head);
    for (const [text, nodeId] of entries) lines.add({ node: nodeId }, text);
    lines.add(undefined, "END_VAR");
  };
  lines.add(undefined, `PROGRAM ${programName}`);
  section("VAR_INPUT", inputLines);
  section("VAR_OUTPUT", outputLines);
  section("VAR", [...instanceLines, ...intermediateLines]);
  if (statements.length > 0) lines.add(undefined, "");
  for (const [text, nodeId] of statements) lines.add({ node: nodeId }, text);
  lines.add(undefined, "END_PROGRAM");
  return lines.result(diagnostics);
}
