import { useState, type ReactNode } from "react";
import { fileStem, readDiagramText, type DiagramReading } from "./diagramText";
import { UnreadableDiagram } from "./UnreadableDiagram";
import "./diagram.css";

// Reads the file once when the editor opens; an unreadable text is shown instead of a canvas.
export function DiagramFile(props: {
  path: string;
  content: string;
  extension: string;
  newDocument(programName: string): Record<string, unknown>;
  children(document: Record<string, unknown>): ReactNode;
}) {
  const [reading, setReading] = useState<DiagramReading>(() => readDiagramText(props.content));
  if (!reading.ok) {
    const startNew = () => setReading({ ok: true, document: props.newDocument(fileStem(props.path, props.extension)) });
    return <UnreadableDiagram error={reading.error} text={props.content} onStartNew={startNew} />;
  }
  return <div className="diagram-editor">{props.children(reading.document)}</div>;
}
