// The older graph form of a ladder file (nodes between a left and a right rail, joined by edges)
// becomes rungs: every route from a left rail to a right rail is one path, and the routes that
// reach the same output first make one rung.
import { isOutputElement, ldVersion, makeLdElement, makeLdPath, makeLdRung, type LdElementFields, type LdProgram } from "./model";

// The graph form names an element's kind and variable differently; the other keys are the same.
type GraphNodeData = Omit<LdElementFields, "variable"> & { elementType?: string; variableName?: string };

interface GraphNode {
  id: string;
  data?: GraphNodeData;
}

interface GraphEdge {
  source: string;
  target: string;
}

export interface LdGraphDocument {
  programName?: unknown;
  nodes?: unknown;
  edges?: unknown;
}

// The routes through a graph grow exponentially with its branches; past these limits a file
// would freeze the page, so it is refused instead of converted in part.
export const maxMigratedRoutes = 1_000;
const maxSearchSteps = 200_000;

export class LdGraphTooLargeError extends Error {
  constructor() {
    super(
      `This ladder diagram is in the older graph form and has too many routes between its rails to convert (the limit is ${maxMigratedRoutes.toLocaleString("en-US")})`,
    );
  }
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const elementTypeOf = (node: GraphNode | undefined) => node?.data?.elementType;

// Depth first in edge order, never revisiting a node already on the route. Iterative, so a long
// chain of nodes cannot exhaust the call stack.
function routesFrom(start: string, edgesBySource: Map<string, string[]>, nodes: Map<string, GraphNode>): string[][] {
  const routes: string[][] = [];
  const route: string[] = [];
  const onRoute = new Set<string>([start]);
  const pending: { targets: string[]; next: number }[] = [{ targets: edgesBySource.get(start) ?? [], next: 0 }];
  let steps = 0;
  while (pending.length > 0) {
    const top = pending[pending.length - 1];
    if (top.next >= top.targets.length) {
      pending.pop();
      const left = route.pop();
      if (left !== undefined) onRoute.delete(left);
      continue;
    }
    const target = top.targets[top.next++];
    if (onRoute.has(target)) continue;
    if (++steps > maxSearchSteps) throw new LdGraphTooLargeError();
    if (elementTypeOf(nodes.get(target)) === "right_rail") {
      if (routes.length === maxMigratedRoutes) throw new LdGraphTooLargeError();
      routes.push([...route, target]);
      continue;
    }
    route.push(target);
    onRoute.add(target);
    pending.push({ targets: edgesBySource.get(target) ?? [], next: 0 });
  }
  return routes;
}

export function migrateLdGraph(graph: LdGraphDocument): LdProgram {
  const nodeList = list<GraphNode>(graph.nodes).filter((node) => node !== null && typeof node === "object");
  const nodes = new Map(nodeList.map((node) => [node.id, node]));
  const edgesBySource = new Map<string, string[]>();
  for (const edge of list<GraphEdge>(graph.edges)) {
    if (edge === null || typeof edge !== "object") continue;
    const targets = edgesBySource.get(edge.source) ?? [];
    targets.push(edge.target);
    edgesBySource.set(edge.source, targets);
  }

  const groups = new Map<string, string[][]>();
  let routeCount = 0;
  for (const rail of nodeList.filter((node) => elementTypeOf(node) === "left_rail")) {
    for (const route of routesFrom(rail.id, edgesBySource, nodes)) {
      if (++routeCount > maxMigratedRoutes) throw new LdGraphTooLargeError();
      const output = route.find((id) => isOutputElement(elementTypeOf(nodes.get(id)) ?? ""));
      if (output === undefined) continue;
      groups.set(output, [...(groups.get(output) ?? []), route]);
    }
  }

  const rungs = [...groups.values()]
    .map((routes) =>
      routes
        .map((route) =>
          route
            .map((id) => nodes.get(id))
            .filter((node) => node !== undefined)
            .filter((node) => !["left_rail", "right_rail"].includes(elementTypeOf(node) ?? ""))
            .map(({ data = {} }) =>
              makeLdElement(data.elementType ?? "", {
                variable: data.variableName,
                variableType: data.variableType,
                registerType: data.registerType,
                registerNumber: data.registerNumber,
                blockType: data.blockType,
                instanceName: data.instanceName,
                pinValues: data.pinValues,
              }),
            ),
        )
        .filter((elements) => elements.length > 0)
        .map(makeLdPath),
    )
    .filter((paths) => paths.length > 0)
    .map((paths) => makeLdRung(paths));

  return { version: ldVersion, programName: graph.programName as string, rungs };
}
