// The canvas lists of a diagram editor and their way back into the file: every change restarts a
// short timer, after which the whole document is written through the change callback named for
// this editor's own file. A write still pending when the editor goes (the tab changed) is carried
// out at once, into that same file.
import { applyEdgeChanges, applyNodeChanges, type Connection, type Edge, type EdgeChange, type Node, type NodeChange } from "@xyflow/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { readDiagramText, writeDiagramText } from "./diagramText";

export const writeBackDelayMs = 150;

export interface DiagramEditorOptions {
  fileId: number;
  content: string;
  document: Record<string, unknown>;
  onChange(fileId: number, content: string): void;
  updateEvent: string;
  makeEdge(connection: Connection): Edge;
}

export function useDiagramEditor({ fileId, content, document, onChange, updateEvent, makeEdge }: DiagramEditorOptions) {
  const [nodes, setNodes] = useState<Node[]>(() => (document.nodes ?? []) as Node[]);
  const [edges, setEdges] = useState<Edge[]>(() => (document.edges ?? []) as Edge[]);
  // Written back only once the editor has changed them; until then the file's own stay.
  const [declarations, setDeclarations] = useState<unknown[] | undefined>(undefined);

  const latest = useRef({ content, nodes, edges, declarations, onChange, document });
  latest.current = { content, nodes, edges, declarations, onChange, document };
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const flush = useCallback(() => {
    timer.current = null;
    const { content: text, nodes: currentNodes, edges: currentEdges, declarations: declared, onChange: report, document: opened } = latest.current;
    const reading = readDiagramText(text);
    const base = reading.ok ? reading.document : opened;
    report(fileId, writeDiagramText(base, currentNodes, currentEdges, declared));
  }, [fileId]);

  useEffect(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, writeBackDelayMs);
  }, [nodes, edges, declarations, flush]);

  useEffect(
    () => () => {
      if (!timer.current) return;
      clearTimeout(timer.current);
      flush();
    },
    [flush],
  );

  useEffect(() => {
    const merge = (event: Event) => {
      const { id, data } = (event as CustomEvent<{ id: string; data: Record<string, unknown> }>).detail ?? {};
      if (typeof id !== "string" || typeof data !== "object" || data === null) return;
      setNodes((list) => list.map((node) => (node.id === id ? { ...node, data: { ...node.data, ...data } } : node)));
    };
    window.addEventListener(updateEvent, merge);
    return () => window.removeEventListener(updateEvent, merge);
  }, [updateEvent]);

  const onNodesChange = useCallback((changes: NodeChange[]) => setNodes((list) => applyNodeChanges(changes, list)), []);
  const onEdgesChange = useCallback((changes: EdgeChange[]) => setEdges((list) => applyEdgeChanges(changes, list)), []);
  const onConnect = useCallback(
    (connection: Connection) =>
      setEdges((list) => {
        const same = (edge: Edge) =>
          edge.source === connection.source && edge.target === connection.target &&
          (edge.sourceHandle ?? null) === (connection.sourceHandle ?? null) && (edge.targetHandle ?? null) === (connection.targetHandle ?? null);
        return list.some(same) ? list : [...list, makeEdge(connection)];
      }),
    [makeEdge],
  );
  // The new node is made from the list it joins, so that ids stay unique however fast keys repeat.
  const addNode = useCallback((make: (list: Node[]) => Node | undefined) =>
    setNodes((list) => {
      const node = make(list);
      return node ? [...list, node] : list;
    }), []);

  return { nodes, edges, setNodes, declarations, setDeclarations, onNodesChange, onEdgesChange, onConnect, addNode };
}

export function sendNodeUpdate(event: string, id: string, data: Record<string, unknown>) {
  window.dispatchEvent(new CustomEvent(event, { detail: { id, data } }));
}
