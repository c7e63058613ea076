export interface HelpRow {
  help: string;
  key: string;
}

export function HelpPanel({ rows, onClose }: { rows: HelpRow[]; onClose(): void }) {
  return (
    <div className="diagram-help" role="dialog" aria-label="Keyboard Shortcuts">
      <div className="diagram-help-title">Keyboard Shortcuts</div>
      {rows.map((row, index) => (
        <div className="diagram-help-row" key={index}>
          <span>{row.help}</span>
          <kbd>{row.key}</kbd>
        </div>
      ))}
      <button type="button" className="diagram-help-close" onClick={onClose}>
        Close
      </button>
    </div>
  );
}
