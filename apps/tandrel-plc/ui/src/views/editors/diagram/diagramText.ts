// Reading and writing a diagram file's text. Pure: the FBD and SFC editors share it and it is
// tested without a page.

export type DiagramReading = { ok: true; document: Record<string, unknown> } | { ok: false; error: string };

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// A text the canvas cannot show is reported rather than replaced: writing an empty diagram over
// it would destroy the only copy of whatever the file held.
export function readDiagramText(text: string): DiagramReading {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  if (!isRecord(parsed)) return { ok: false, error: "The file does not hold a diagram object" };
  for (const key of ["nodes", "edges"]) {
    const list = parsed[key];
    if (list !== undefined && (!Array.isArray(list) || !list.every(isRecord))) return { ok: false, error: `"${key}" is not a list of records` };
  }
  const isPoint = (value: unknown) => isRecord(value) && typeof value.x === "number" && typeof value.y === "number";
  const nodes = (parsed.nodes ?? []) as Record<string, unknown>[];
  if (!nodes.every((node) => typeof node.id === "string" && isPoint(node.position) && isRecord(node.data))) {
    return { ok: false, error: "A node has no id, position or data" };
  }
  const edges = (parsed.edges ?? []) as Record<string, unknown>[];
  if (!edges.every((edge) => typeof edge.id === "string" && typeof edge.source === "string" && typeof edge.target === "string")) {
    return { ok: false, error: "A connection has no id, source or target" };
  }
  return { ok: true, document: parsed };
}

// The document as last read, with the canvas's lists in place of its own and, where the editor
// has changed them, its declarations (placed after the program name in a file that had none).
export function writeDiagramText(document: Record<string, unknown>, nodes: unknown[], edges: unknown[], declarations?: unknown[]): string {
  if (declarations === undefined) return JSON.stringify({ ...document, nodes, edges }, null, 2);
  const entries = Object.entries(document);
  if (!("declarations" in document)) entries.splice(entries.findIndex(([key]) => key === "programName") + 1, 0, ["declarations", declarations]);
  return JSON.stringify({ ...Object.fromEntries(entries), declarations, nodes, edges }, null, 2);
}

// node-N with N one more than the largest such N; ids of any other form do not count.
export function nextNodeId(nodes: readonly { id: string }[]): string {
  let largest = 0;
  for (const { id } of nodes) {
    const match = /^node-(\d+)$/.exec(id);
    if (match) largest = Math.max(largest, Number(match[1]));
  }
  return `node-${largest + 1}`;
}

export function snapToGrid(point: { x: number; y: number }, width: number, height: number): { x: number; y: number } {
  return { x: Math.round(point.x / width) * width, y: Math.round(point.y / height) * height };
}

// Keys typed into a field inside a node belong to that field, never to the canvas.
export function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as { tagName?: string; isContentEditable?: boolean } | null;
  return !!element && (element.tagName === "INPUT" || element.tagName === "TEXTAREA" || element.tagName === "SELECT" || !!element.isContentEditable);
}

export function fileStem(path: string, extension: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  return name.endsWith(extension) ? name.slice(0, -extension.length) : name;
}
