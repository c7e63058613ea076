import { useStore } from "../../../store";

export function RuntimeLog() {
  const log = useStore((s) => s.log);
  if (log.length === 0) return <div className="muted">No log entries</div>;
  return log.map((entry, index) => (
    <div key={`${entry.timestamp}-${index}`} className="log-line muted">
      <span className="log-channel">[{entry.direction}]</span> {entry.message}
    </div>
  ));
}
