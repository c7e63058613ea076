import { useLayoutEffect, useRef } from "react";
import { useStore } from "../../../store";

// Within this distance of the end the log counts as followed: new lines keep it at the end.
const followSlackPx = 24;

export function RuntimeLog() {
  const log = useStore((s) => s.log);
  const end = useRef<HTMLDivElement>(null);
  const following = useRef(true);

  useLayoutEffect(() => {
    const scroller = end.current?.parentElement;
    if (!scroller) return;
    const onScroll = () => {
      following.current = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight <= followSlackPx;
    };
    scroller.addEventListener("scroll", onScroll);
    return () => scroller.removeEventListener("scroll", onScroll);
  }, []);

  useLayoutEffect(() => {
    const scroller = end.current?.parentElement;
    if (scroller && following.current) scroller.scrollTop = scroller.scrollHeight;
  }, [log]);

  return (
    <>
      {log.length === 0 && <div className="muted">No log entries</div>}
      {log.map((entry, index) => (
        <div key={`${entry.timestamp}-${index}`} className="log-line muted">
          <span className="log-channel">[{entry.direction}]</span> {entry.message}
        </div>
      ))}
      <div ref={end} />
    </>
  );
}
