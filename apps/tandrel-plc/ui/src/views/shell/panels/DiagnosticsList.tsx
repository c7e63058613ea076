import { useStore } from "../../../store";
import { baseName } from "../../../store/paths";
import { elementLabel, revealDiagramElement } from "../../editors/diagram/reveal";
import { goToDiagnostic } from "../search/goToResult";
import { navigableLine, severityBadge } from "./buildSummary";

export function DiagnosticsList() {
  const diagnostics = useStore((s) => s.diagnostics);
  if (diagnostics.length === 0) return <div className="muted">No diagnostics</div>;
  return diagnostics.map((diagnostic, index) => {
    const { element, message, file } = diagnostic;
    const line = navigableLine(diagnostic);
    const fileName = file !== undefined ? baseName(file) : null;
    // A message about a diagram goes to its element: the generated text is not on screen.
    const go = element
      ? () => {
          goToDiagnostic(file, null);
          revealDiagramElement({ element, message });
        }
      : line !== null || fileName !== null
        ? () => goToDiagnostic(file, line)
        : undefined;
    const title = element
      ? `Show ${elementLabel(element)}`
      : line !== null
        ? `Go to ${fileName ?? "line"} ${line}`
        : fileName !== null
          ? `Open ${fileName}`
          : undefined;
    const clickable = go ? " clickable" : "";
    return (
      <div key={index} className="diagnostic-item">
        <span
          className={`severity ${diagnostic.severity}${clickable}`}
          role={go ? "button" : undefined}
          title={title}
          onClick={go}
        >
          {severityBadge(diagnostic.severity)}
        </span>
        {fileName !== null && (
          <span className={`diagnostic-file${clickable}`} title={title} onClick={go}>
            {fileName}
          </span>
        )}
        <span className={`location${clickable}`} title={title} onClick={go}>
          {element ? elementLabel(element) : `${diagnostic.line}:${diagnostic.col}`}
        </span>
        <span className="diagnostic-message">{message}</span>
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
