import { useStore } from "../../../store";
import { sendEditorGoto } from "../search/navigate";
import { navigableLine, severityBadge } from "./buildSummary";

export function DiagnosticsList() {
  const diagnostics = useStore((s) => s.diagnostics);
  if (diagnostics.length === 0) return <div className="muted">No diagnostics</div>;
  return diagnostics.map((diagnostic, index) => {
    const line = navigableLine(diagnostic);
    return (
      <div key={index} className="diagnostic-item">
        <span
          className={`severity ${diagnostic.severity}${line !== null ? " clickable" : ""}`}
          role={line !== null ? "button" : undefined}
          title={line !== null ? `Go to line ${line}` : undefined}
          onClick={line !== null ? () => sendEditorGoto(line) : undefined}
        >
          {severityBadge(diagnostic.severity)}
        </span>
        <span className="location">
          {diagnostic.line}:{diagnostic.col}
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
