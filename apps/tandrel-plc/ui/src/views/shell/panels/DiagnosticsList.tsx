import { useStore } from "../../../store";
import { elementLabel, revealDiagramElement } from "../../editors/diagram/reveal";
import { sendEditorGoto } from "../search/navigate";
import { navigableLine, severityBadge } from "./buildSummary";

export function DiagnosticsList() {
  const diagnostics = useStore((s) => s.diagnostics);
  if (diagnostics.length === 0) return <div className="muted">No diagnostics</div>;
  return diagnostics.map((diagnostic, index) => {
    const { element, message } = diagnostic;
    const line = navigableLine(diagnostic);
    // A message about a diagram goes to its element: the generated text is not on screen.
    const go = element ? () => revealDiagramElement({ element, message }) : line !== null ? () => sendEditorGoto(line) : undefined;
    return (
      <div key={index} className="diagnostic-item">
        <span
          className={`severity ${diagnostic.severity}${go ? " clickable" : ""}`}
          role={go ? "button" : undefined}
          title={element ? `Show ${elementLabel(element)}` : line !== null ? `Go to line ${line}` : undefined}
          onClick={go}
        >
          {severityBadge(diagnostic.severity)}
        </span>
        <span className={`location${element ? " clickable" : ""}`} onClick={element ? go : undefined}>
          {element ? elementLabel(element) : `${diagnostic.line}:${diagnostic.col}`}
        </span>
        <span className="diagnostic-message">{diagnostic.message}</span>
        <button
          type="button"
          className="io-btn fix-btn"
          title="Ask AI to fix this error"
          onClick={() => useStore.getState().sendAiErrorFix(diagnostic)}
        >
          Fix
        </button>
      </div>
    );
  });
}
