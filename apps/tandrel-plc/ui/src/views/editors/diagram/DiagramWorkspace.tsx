import { ReactFlowProvider, useReactFlow } from "@xyflow/react";
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import type { EditorProps } from "../EditorProps";
import { DiagramCanvas, type DiagramCanvasProps } from "./DiagramCanvas";
import { DiagramFile } from "./DiagramFile";
import { DiagramNotice } from "./DiagramNotice";
import { HelpPanel, type HelpRow } from "./HelpPanel";
import { listenForReveal } from "./reveal";
import { useFunctionKeys } from "./useFunctionKeys";

export type CanvasEditorProps = EditorProps & { document: Record<string, unknown> };

// Palette on the left, canvas beside it (with whatever the editor puts below it), the help panel
// over the canvas's top right corner; F1 toggles the help and the other listed keys insert. A
// build message about one of the diagram's elements selects and centres that node, or hands a
// variable to `onRevealVariable`, and shows the message over the canvas.
export function DiagramWorkspace({
  palette,
  helpRows,
  functionKeys,
  onFunctionKey,
  below,
  onRevealVariable,
  ...canvas
}: DiagramCanvasProps & {
  palette: ReactNode;
  helpRows: HelpRow[];
  functionKeys: readonly string[];
  onFunctionKey(key: string): void;
  below?: ReactNode;
  onRevealVariable?(name: string): void;
}) {
  const [help, setHelp] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  useFunctionKeys(functionKeys, onFunctionKey, () => setHelp((shown) => !shown));
  const flow = useReactFlow();
  const latest = useRef({ nodes: canvas.editor.nodes, setNodes: canvas.editor.setNodes, onRevealVariable });
  latest.current = { nodes: canvas.editor.nodes, setNodes: canvas.editor.setNodes, onRevealVariable };

  useEffect(
    () =>
      listenForReveal(({ element, message }) => {
        const { nodes, setNodes, onRevealVariable: showVariable } = latest.current;
        if ("variable" in element) {
          if (!showVariable) return false;
          showVariable(element.variable);
        } else if ("node" in element) {
          const id = element.node;
          if (!nodes.some((node) => node.id === id)) return false;
          setNodes((list) => list.map((node) => ({ ...node, selected: node.id === id })));
          void flow.fitView({ nodes: [{ id }], maxZoom: 1, duration: 200 });
        } else return false;
        setNotice(message);
        return true;
      }),
    [flow],
  );

  return (
    <>
      {palette}
      <div className="diagram-main">
        <div className="diagram-canvas">
          <DiagramCanvas {...canvas} />
          {notice && <DiagramNotice message={notice} onClose={() => setNotice(null)} />}
          {help && <HelpPanel rows={helpRows} onClose={() => setHelp(false)} />}
        </div>
        {below}
      </div>
    </>
  );
}

// An editor component for one file extension: the file is read once, an unreadable one shown as
// it stands, a readable one handed to the canvas editor.
export function diagramEditor(extension: string, newDocument: (programName: string) => Record<string, unknown>, Canvas: ComponentType<CanvasEditorProps>) {
  return function DiagramEditor(props: EditorProps) {
    return (
      <DiagramFile path={props.path} content={props.content} extension={extension} newDocument={newDocument}>
        {(document) => (
          <ReactFlowProvider>
            <Canvas {...props} document={document} />
          </ReactFlowProvider>
        )}
      </DiagramFile>
    );
  };
}
