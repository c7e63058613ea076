import { useMemo } from "react";
import { useStore } from "../../store";
import { BAR_WIDTH, STRIP_HEIGHT, cycleBars } from "./charts/cycleBars";
import { cleanHistory } from "./charts/format";
import "./run-panels.css";

export function CycleTimeBars() {
  const cycleHistory = useStore((s) => s.cycleHistory);
  const watchdog = useStore((s) => s.maxCycleMs);
  const bars = useMemo(() => cycleBars(cleanHistory(cycleHistory), watchdog), [cycleHistory, watchdog]);
  if (bars.length === 0) return null;
  return (
    <div className="cycle-time-bars">
      <div className="cycle-bars-caption">Cycle Time (ms)</div>
      <div className="cycle-bars" style={{ height: STRIP_HEIGHT }}>
        {bars.map((bar, i) => (
          <div
            key={i}
            className={`cycle-bar ${bar.tone}`}
            style={{ width: BAR_WIDTH, height: bar.height }}
            title={bar.title}
          />
        ))}
      </div>
    </div>
  );
}
