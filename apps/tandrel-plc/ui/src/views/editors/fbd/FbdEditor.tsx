import type { Connection, Node } from "@xyflow/react";
import { newFbdDocument, type FbdNode } from "../../../diagrams/fbd/model";
import { diagramEditor, DiagramWorkspace, type CanvasEditorProps } from "../diagram/DiagramWorkspace";
import { useDiagramEditor } from "../diagram/useDiagramEditor";
import { useKeyInsertion } from "../diagram/useKeyInsertion";
import { fbdDragType, fbdFunctionKeys, fbdKeyStep, fbdNodeSize, isVariableEntry, newFbdNode, nextFunctionKeyRegister, nextRegisterNumber } from "./fbdEditing";
import { fbdNodeTypes } from "./FbdNodes";
import { FbdPalette } from "./FbdPalette";
import "./fbd.css";

const keys = fbdFunctionKeys.map((k) => k.key);
const helpRows = [
  ...fbdFunctionKeys.map(({ key, help }) => ({ key, help })),
  { help: "Delete selected", key: "Delete" },
  { help: "Toggle help", key: "F1" },
  { help: "Delete selected", key: "Del" },
];

function makeEdge({ source, target, sourceHandle, targetHandle }: Connection) {
  const data = { sourcePin: sourceHandle ?? "", targetPin: targetHandle ?? "" };
  return { id: `${source}.${sourceHandle ?? ""}-${target}.${targetHandle ?? ""}`, source, target, sourceHandle, targetHandle, data };
}

function FbdCanvas({ fileId, content, onChange, document }: CanvasEditorProps) {
  const editor = useDiagramEditor({ fileId, content, document, onChange, updateEvent: "fbd:update-node", makeEdge });

  const insert = (blockType: string, position: { x: number; y: number }, registerNumber: (nodes: FbdNode[], kind: string) => number) =>
    editor.addNode((list) => {
      const nodes = list as unknown as FbdNode[];
      return newFbdNode(blockType, position, nodes, (kind) => registerNumber(nodes, kind)) as unknown as Node | undefined;
    });
  const onDropItem = (transfer: DataTransfer, point: { x: number; y: number }) => insert(transfer.getData(fbdDragType), point, nextRegisterNumber);
  const insertByKey = useKeyInsertion(editor.addNode);
  const onFunctionKey = (key: string) => {
    const blockType = fbdFunctionKeys.find((k) => k.key === key)!.blockType;
    const number = isVariableEntry(blockType) ? nextFunctionKeyRegister() : 0;
    insertByKey({ step: fbdKeyStep, type: blockType, sizeOf: fbdNodeSize }, (list, point) =>
      newFbdNode(blockType, point, list as unknown as FbdNode[], () => number) as unknown as Node | undefined,
    );
  };

  return (
    <DiagramWorkspace
      palette={<FbdPalette />}
      helpRows={helpRows}
      functionKeys={keys}
      onFunctionKey={onFunctionKey}
      editor={editor}
      nodeTypes={fbdNodeTypes}
      lineType="smoothstep"
      gap={16}
      onDropItem={onDropItem}
    />
  );
}

export const FbdEditor = diagramEditor(".fbd", newFbdDocument, FbdCanvas);
