import { ReactFlowProvider } from "@xyflow/react";
import { useState, type ComponentType, type ReactNode } from "react";
import type { EditorProps } from "../EditorProps";
import { DiagramCanvas, type DiagramCanvasProps } from "./DiagramCanvas";
import { DiagramFile } from "./DiagramFile";
import { HelpPanel, type HelpRow } from "./HelpPanel";
import { useFunctionKeys } from "./useFunctionKeys";

export type CanvasEditorProps = EditorProps & { document: Record<string, unknown> };

// Palette on the left, canvas beside it, the help panel over the canvas's top right corner; F1
// toggles the help and the other listed keys insert.
export function DiagramWorkspace({
  palette,
  helpRows,
  functionKeys,
  onFunctionKey,
  ...canvas
}: DiagramCanvasProps & { palette: ReactNode; helpRows: HelpRow[]; functionKeys: readonly string[]; onFunctionKey(key: string): void }) {
  const [help, setHelp] = useState(false);
  useFunctionKeys(functionKeys, onFunctionKey, () => setHelp((shown) => !shown));
  return (
    <>
      {palette}
      <div className="diagram-canvas">
        <DiagramCanvas {...canvas} />
        {help && <HelpPanel rows={helpRows} onClose={() => setHelp(false)} />}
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
