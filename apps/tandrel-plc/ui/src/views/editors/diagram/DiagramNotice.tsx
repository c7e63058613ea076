// A build message shown over the diagram it is about, until dismissed.
export function DiagramNotice({ message, onClose }: { message: string; onClose(): void }) {
  return (
    <div className="diagram-notice" role="status">
      <span>{message}</span>
      <button type="button" title="Dismiss" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
