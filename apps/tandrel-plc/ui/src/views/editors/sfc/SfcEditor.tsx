import type { Connection, Node } from "@xyflow/react";
import { useState } from "react";
import { newSfcDocument, type SfcNode, type SfcVariable } from "../../../diagrams/sfc/model";
import { diagramEditor, DiagramWorkspace, type CanvasEditorProps } from "../diagram/DiagramWorkspace";
import { useDiagramEditor } from "../diagram/useDiagramEditor";
import { useKeyInsertion } from "../diagram/useKeyInsertion";
import { droppedElementType, newSfcNode, sfcDragType, sfcFunctionKeys, sfcGrid, sfcNodeSize } from "./sfcEditing";
import { sfcNodeTypes } from "./SfcNodes";
import { SfcPalette } from "./SfcPalette";
import { SfcVariables } from "./SfcVariables";
import "./sfc.css";

const keys = sfcFunctionKeys.map((k) => k.key);
const helpRows = [
  ...sfcFunctionKeys.map(({ key, help }) => ({ key, help })),
  { help: "Delete selected", key: "Delete" },
  { help: "Toggle help", key: "F1" },
];

// Chart connections carry no data of their own.
function makeEdge({ source, target, sourceHandle, targetHandle }: Connection) {
  return { id: `${source}.${sourceHandle ?? ""}-${target}.${targetHandle ?? ""}`, source, target, sourceHandle, targetHandle };
}

function SfcCanvas({ fileId, content, onChange, document }: CanvasEditorProps) {
  const editor = useDiagramEditor({ fileId, content, document, onChange, updateEvent: "sfc:update-node", makeEdge });
  const variables = (editor.declarations ?? document.declarations ?? []) as SfcVariable[];
  // Closed at first, so that the chart has the room; its head shows how many there are.
  const [variablesOpen, setVariablesOpen] = useState(false);
  const [flagged, setFlagged] = useState<string | undefined>();
  const revealVariable = (name: string) => {
    setVariablesOpen(true);
    setFlagged(name);
  };

  const insert = (elementType: string, point: { x: number; y: number }) =>
    editor.addNode((list) => newSfcNode(elementType, point, list as unknown as SfcNode[]) as unknown as Node);
  const onDropItem = (transfer: DataTransfer, point: { x: number; y: number }) => {
    const elementType = droppedElementType(transfer.getData(sfcDragType));
    if (elementType) insert(elementType, point);
  };
  const insertByKey = useKeyInsertion(editor.addNode);
  const onFunctionKey = (key: string) => {
    const elementType = sfcFunctionKeys.find((k) => k.key === key)!.elementType;
    const layout = { step: { x: sfcGrid[0], y: sfcGrid[1] }, snap: true, type: elementType, sizeOf: sfcNodeSize };
    insertByKey(layout, (list, point) => newSfcNode(elementType, point, list as unknown as SfcNode[]) as unknown as Node);
  };

  return (
    <DiagramWorkspace
      palette={<SfcPalette />}
      helpRows={helpRows}
      functionKeys={keys}
      onFunctionKey={onFunctionKey}
      editor={editor}
      nodeTypes={sfcNodeTypes}
      lineType="straight"
      gap={100}
      snapGrid={sfcGrid}
      onDropItem={onDropItem}
      onRevealVariable={revealVariable}
      below={
        <SfcVariables
          variables={variables}
          open={variablesOpen}
          flagged={flagged}
          onToggle={() => setVariablesOpen((open) => !open)}
          onChange={editor.setDeclarations}
        />
      }
    />
  );
}

export const SfcEditor = diagramEditor(".sfc", newSfcDocument, SfcCanvas);
