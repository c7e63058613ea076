import { useState, type KeyboardEvent } from "react";
import { useStore } from "../../store";
import { CycleTimeBars } from "./CycleTimeBars";
import {
  SCAN_CYCLE_BOUNDS,
  WATCHDOG_BOUNDS,
  settledCycleValue,
  typedCycleValue,
  type CycleFieldBounds,
} from "./RuntimePanelFields";
import { MISSING_FIGURE, formatMs, isFiniteNumber } from "./charts/format";
import "./run-panels.css";

export function RuntimePanel() {
  const executionMode = useStore((s) => s.executionMode);
  const targetConnected = useStore((s) => s.targetConnected);
  const runtimeState = useStore((s) => s.runtimeState);
  const cycleCount = useStore((s) => s.cycleCount);
  const lastCycleMs = useStore((s) => s.lastCycleMs);
  const avgCycleMs = useStore((s) => s.avgCycleMs);
  const scanCycleMs = useStore((s) => s.scanCycleMs);
  const maxCycleMs = useStore((s) => s.maxCycleMs);
  const running = runtimeState === "running";
  const store = useStore.getState;

  return (
    <div className="run-panel">
      {executionMode === "remote" && targetConnected && (
        <div className="run-remote-buttons">
          {running ? (
            <button className="run-stop" onClick={() => void store().targetStop()}>
              Stop
            </button>
          ) : (
            <button className="run-start" onClick={() => void store().targetRun()}>
              Run
            </button>
          )}
          <button className="run-step" onClick={() => void store().targetStep()}>
            Step
          </button>
        </div>
      )}
      <div className="run-line">
        <span className="run-caption">State:</span>
        <span className={`run-state ${runtimeState}`}>{String(runtimeState).toUpperCase()}</span>
      </div>
      <div className="run-line">
        <span className="run-caption">Cycles:</span>
        <span className="run-mono">{isFiniteNumber(cycleCount) ? cycleCount : MISSING_FIGURE}</span>
      </div>
      {cycleCount > 0 && (
        <div className="run-times">
          {`Last: ${formatMs(lastCycleMs)}ms | Avg: ${formatMs(avgCycleMs)}ms`}
        </div>
      )}
      <CycleTimeBars />
      <CycleField
        label="Scan:"
        value={scanCycleMs}
        bounds={SCAN_CYCLE_BOUNDS}
        disabled={running}
        onSend={(ms) => store().setScanCycle(ms)}
      />
      <CycleField
        label="Watchdog:"
        value={maxCycleMs}
        bounds={WATCHDOG_BOUNDS}
        disabled={running}
        onSend={(ms) => store().setMaxCycle(ms)}
      />
    </div>
  );
}

interface CycleFieldProps {
  label: string;
  value: number;
  bounds: CycleFieldBounds;
  disabled: boolean;
  onSend(ms: number): void;
}

// Keeps the typed text while the field has focus, so an emptied or half-typed field is not
// overwritten by the stored value; only whole milliseconds inside the bounds reach the store.
function CycleField({ label, value, bounds, disabled, onSend }: CycleFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const send = (ms: number | null) => {
    if (ms !== null && ms !== value) onSend(ms);
  };
  const settle = () => {
    if (draft !== null) send(settledCycleValue(draft, bounds));
    setDraft(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") settle();
  };
  return (
    <div className="run-line">
      <span className="run-field-label">{label}</span>
      <input
        className="scan-cycle-input"
        type="number"
        min={bounds.min}
        max={bounds.max}
        step={1}
        value={draft ?? String(value)}
        disabled={disabled}
        onChange={(e) => {
          setDraft(e.target.value);
          send(typedCycleValue(e.target.value, bounds));
        }}
        onBlur={settle}
        onKeyDown={onKeyDown}
      />
      <span className="run-caption">ms</span>
    </div>
  );
}
