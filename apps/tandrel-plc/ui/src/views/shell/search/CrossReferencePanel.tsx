import { useStore } from "../../../store";
import { goToResult } from "./goToResult";

const badges: Record<string, { text: string; colour: string }> = {
  declare: { text: "DEC", colour: "#a855f7" },
  write: { text: "W", colour: "#3b82f6" },
  read: { text: "R", colour: "#10b981" },
};
const unknownBadge = { text: "?", colour: "var(--text-muted)" };

export function CrossReferencePanel() {
  const variables = useStore((s) => s.compiledVariables);
  const selected = useStore((s) => s.xrefVariable);
  const references = useStore((s) => s.xrefResults);
  const store = useStore.getState;

  return (
    <div className="xref-panel">
      <div className="search-row">
        <select
          className="xref-select"
          aria-label="Variable"
          value={selected}
          onChange={(event) => store().setXrefVariable(event.target.value)}
        >
          <option value="">Select variable...</option>
          {variables.map((variable) => (
            <option key={variable.index} value={variable.name}>
              {variable.name}
            </option>
          ))}
        </select>
        <button type="button" className="io-btn" onClick={() => store().findReferences()}>
          Find
        </button>
      </div>
      {references.length === 0 ? (
        <div className="muted" style={{ fontSize: 11 }}>
          {selected !== "" ? "No references found" : "Select a variable to find all references"}
        </div>
      ) : (
        <div role="list">
          {references.map((reference, index) => {
            const badge = badges[reference.kind] ?? unknownBadge;
            return (
              <div
                key={index}
                role="listitem"
                className="xref-row"
                onClick={() => goToResult(reference.file, reference.line)}
              >
                <span className="xref-badge" style={{ color: badge.colour }}>
                  {badge.text}
                </span>
                <span className="result-location">
                  {reference.file}:{reference.line}
                </span>
                <span className="xref-context">{reference.context}</span>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
