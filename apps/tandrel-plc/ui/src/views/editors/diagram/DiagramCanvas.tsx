import {
  Background,
  BackgroundVariant,
  ConnectionLineType,
  Controls,
  MiniMap,
  ReactFlow,
  useReactFlow,
  useStore,
  type DefaultEdgeOptions,
  type NodeTypes,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useMemo, useState, type DragEvent } from "react";
import { diagramExtent, fitOptions, minimapSize } from "./fitting";
import type { useDiagramEditor } from "./useDiagramEditor";

const accent = "var(--accent, #7c3aed)";
const lineStyle = { stroke: "var(--text-muted, #6c7086)", strokeWidth: 2 };
const draggedLineStyle = { stroke: accent, strokeWidth: 2 };
// Constant objects, so that the canvas does not see new settings on every render.
const edgeOptions: Record<"smoothstep" | "straight", DefaultEdgeOptions> = {
  smoothstep: { type: "smoothstep", style: lineStyle },
  straight: { type: "straight", style: lineStyle },
};
const minimapColour = () => accent;

export interface DiagramCanvasProps {
  editor: ReturnType<typeof useDiagramEditor>;
  nodeTypes: NodeTypes;
  lineType: "smoothstep" | "straight";
  gap: number;
  snapGrid?: [number, number];
  onDropItem(dataTransfer: DataTransfer, point: { x: number; y: number }): void;
}

// The canvas both diagram editors share: fitted on opening (the stored viewport is never
// applied), zoom 0.5 to 2, dots in the border colour, controls lower left, minimap lower right.
export function DiagramCanvas({ editor, nodeTypes, lineType, gap, snapGrid, onDropItem }: DiagramCanvasProps) {
  const flow = useReactFlow();
  const canvasWidth = useStore((s) => s.width);
  const canvasHeight = useStore((s) => s.height);
  const extent = diagramExtent(editor.nodes);
  const fitting = useMemo(
    () => fitOptions({ width: extent.width, height: extent.height }, { width: canvasWidth, height: canvasHeight }, minimapSize),
    [extent.width, extent.height, canvasWidth, canvasHeight],
  );
  // Fitting an empty canvas would instead fit, and zoom onto, the first node the user drops.
  const [fitOnOpen] = useState(editor.nodes.length > 0);
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    onDropItem(event.dataTransfer, flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }));
  };
  return (
    <ReactFlow
      nodes={editor.nodes}
      edges={editor.edges}
      nodeTypes={nodeTypes}
      onNodesChange={editor.onNodesChange}
      onEdgesChange={editor.onEdgesChange}
      onConnect={editor.onConnect}
      onDragOver={onDragOver}
      onDrop={onDrop}
      defaultEdgeOptions={edgeOptions[lineType]}
      connectionLineType={lineType === "smoothstep" ? ConnectionLineType.SmoothStep : ConnectionLineType.Straight}
      connectionLineStyle={draggedLineStyle}
      snapToGrid={snapGrid !== undefined}
      snapGrid={snapGrid}
      minZoom={0.5}
      maxZoom={2}
      fitView={fitOnOpen}
      fitViewOptions={fitting}
      deleteKeyCode="Backspace"
      multiSelectionKeyCode="Meta"
      selectionKeyCode="Shift"
      onlyRenderVisibleElements
      proOptions={{ hideAttribution: true }}
    >
      <Background variant={BackgroundVariant.Dots} gap={gap} size={1} color="var(--border, #45475a)" bgColor="var(--bg, #11111b)" />
      <Controls position="bottom-left" fitViewOptions={fitting} />
      <MiniMap position="bottom-right" nodeColor={minimapColour} style={minimapSize} pannable zoomable />
    </ReactFlow>
  );
}
