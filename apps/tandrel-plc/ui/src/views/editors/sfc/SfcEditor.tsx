import { ReactFlowProvider, useReactFlow, type Connection, type Node } from "@xyflow/react";
import { useState } from "react";
import { newSfcDocument, type SfcNode } from "../../../diagrams/sfc/model";
import { DiagramCanvas } from "../diagram/DiagramCanvas";
import { DiagramFile } from "../diagram/DiagramFile";
import { HelpPanel } from "../diagram/HelpPanel";
import { useDiagramEditor } from "../diagram/useDiagramEditor";
import { useFunctionKeys } from "../diagram/useFunctionKeys";
import type { EditorProps } from "../EditorProps";
import { droppedElementType, newSfcNode, sfcDragType, sfcFunctionKeys, sfcGrid } from "./sfcEditing";
import { sfcNodeTypes } from "./SfcNodes";
import { SfcPalette } from "./SfcPalette";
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

function SfcCanvas({ fileId, content, onChange, document }: EditorProps & { document: Record<string, unknown> }) {
  const editor = useDiagramEditor({ fileId, content, document, onChange, updateEvent: "sfc:update-node", makeEdge });
  const flow = useReactFlow();
  const [help, setHelp] = useState(false);

  const insert = (elementType: string, point: { x: number; y: number }) =>
    editor.addNode((list) => newSfcNode(elementType, point, list as unknown as SfcNode[]) as unknown as Node);
  const onDropItem = (transfer: DataTransfer, point: { x: number; y: number }) => {
    const elementType = droppedElementType(transfer.getData(sfcDragType));
    if (elementType) insert(elementType, point);
  };
  useFunctionKeys(
    keys,
    (key) => insert(sfcFunctionKeys.find((k) => k.key === key)!.elementType, flow.screenToFlowPosition({ x: window.innerWidth / 2, y: window.innerHeight / 2 })),
    () => setHelp((shown) => !shown),
  );

  return (
    <>
      <SfcPalette />
      <div className="diagram-canvas">
        <DiagramCanvas editor={editor} nodeTypes={sfcNodeTypes} lineType="straight" gap={100} snapGrid={sfcGrid} onDropItem={onDropItem} />
        {help && <HelpPanel rows={helpRows} onClose={() => setHelp(false)} />}
      </div>
    </>
  );
}

export function SfcEditor(props: EditorProps) {
  return (
    <DiagramFile path={props.path} content={props.content} extension=".sfc" newDocument={newSfcDocument}>
      {(document) => (
        <ReactFlowProvider>
          <SfcCanvas {...props} document={document} />
        </ReactFlowProvider>
      )}
    </DiagramFile>
  );
}
