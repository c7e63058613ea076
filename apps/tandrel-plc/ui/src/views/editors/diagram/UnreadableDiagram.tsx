// A file the canvas cannot read is shown as it stands and left alone until the user decides to
// replace it: nothing is written back before that.
export function UnreadableDiagram({ error, text, onStartNew }: { error: string; text: string; onStartNew(): void }) {
  return (
    <div className="diagram-unreadable" role="alert">
      <div className="diagram-unreadable-head">
        <div>
          <strong>This file is not a readable diagram.</strong>
          <div className="diagram-unreadable-error">{error}</div>
          <div className="diagram-unreadable-note">The file is left unchanged. Starting a new diagram replaces its text.</div>
        </div>
        <button type="button" onClick={onStartNew}>
          Start a new diagram
        </button>
      </div>
      <pre className="diagram-unreadable-text">{text}</pre>
    </div>
  );
}
