// Chooses local or remote execution, finds and connects a remote runtime, deploys the program
// to it and registers it with a SCADA server. Every outcome is the store's to log.
import { useStore as useBusyState } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { useStore } from "../../store";
import { defaultScadaUrl } from "../../store/defaults";
import { linkFailureSince, targetConnectBusy } from "./target/connectBusy";
import {
  ADDRESS_PRESETS,
  connectDisabled,
  deployEnabled,
  deployTargetReady,
  discoveredLabel,
  scadaDeviceLine,
  scadaEnabled,
  showDiscovered,
  showPresets,
  type TargetView,
} from "./target/targetRules";
import "./target/target-panel.css";

function Toggle<T extends string>(props: {
  options: readonly { value: T; label: string }[];
  value: T;
  onChoose(value: T): void;
  className?: string;
}) {
  return (
    <div className={`toggle-group ${props.className ?? ""}`}>
      {props.options.map((option) => (
        <button
          key={option.value}
          className={`toggle-group-btn${option.value === props.value ? " active" : ""}`}
          onClick={() => props.onChoose(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function TargetPanel() {
  const view: TargetView = useStore(
    useShallow((s) => ({
      executionMode: s.executionMode,
      targetKind: s.targetKind,
      targetIp: s.targetIp,
      targetConnected: s.targetConnected,
      targetDeploying: s.targetDeploying,
      discoveredTargets: s.discoveredTargets,
      scanningTargets: s.scanningTargets,
      scadaUrl: s.scadaUrl,
    })),
  );
  const busy = useBusyState(targetConnectBusy, (s) => s.busy);
  const store = useStore.getState;
  const connected = view.targetConnected;
  const deviceLine = scadaDeviceLine(view);

  const failure = useBusyState(targetConnectBusy, (s) => s.failure);
  const toggleLink = () => {
    const lastEntry = store().log.at(-1);
    return targetConnectBusy
      .getState()
      .run(
        () => (store().targetConnected ? store().targetDisconnect() : store().targetConnect()),
        () => linkFailureSince(store().log, lastEntry),
      );
  };

  return (
    <div className="target-panel">
      <section className="io-section">
        <span className="io-label">Execution Mode</span>
        <Toggle
          options={[
            { value: "local", label: "Local" },
            { value: "remote", label: "Remote" },
          ]}
          value={view.executionMode === "remote" ? "remote" : "local"}
          onChoose={(mode) => void store().setExecutionMode(mode)}
        />
      </section>

      <section className="io-section">
        <span className="io-label">Target Device</span>
        <Toggle
          className="target-kind"
          options={[
            { value: "websocket", label: "ESP32 (WS)" },
            { value: "grpc", label: "Linux (gRPC)" },
          ]}
          value={view.targetKind === "grpc" ? "grpc" : "websocket"}
          onChoose={(kind) => void store().setTargetKind(kind)}
        />
        <div className="target-address">
          <input
            aria-label="Target address"
            placeholder="192.168.1.100"
            value={view.targetIp}
            disabled={connected}
            onChange={(event) => store().setTargetIp(event.target.value)}
          />
          <span className={`target-dot${connected ? " connected" : ""}`} />
        </div>
        <button
          className="io-btn"
          disabled={view.scanningTargets || connected}
          onClick={() => void store().scanTargets()}
        >
          {view.scanningTargets ? "Scanning..." : "Scan Network"}
        </button>
        {showDiscovered(view) && (
          <div className="target-list">
            {view.discoveredTargets.map((target, index) => (
              <button
                key={`${index}:${target.ip}`}
                className="io-btn"
                onClick={() => store().setTargetIp(target.ip)}
              >
                {discoveredLabel(target)}
              </button>
            ))}
          </div>
        )}
        {showPresets(view) && (
          <div className="target-presets">
            {ADDRESS_PRESETS.map((preset) => (
              <button
                key={preset.label}
                className="io-btn"
                onClick={() => store().setTargetIp(preset.address)}
              >
                {preset.label}
              </button>
            ))}
          </div>
        )}
        <button
          className="io-btn target-wide-btn"
          style={{ background: connected ? "var(--danger)" : "var(--accent)" }}
          disabled={connectDisabled(view, busy)}
          onClick={() => void toggleLink()}
        >
          {busy ? "Connecting..." : connected ? "Disconnect" : "Connect"}
        </button>
        {failure !== null && !busy && (
          <div className="target-failure" role="alert">
            {failure}
          </div>
        )}
      </section>

      <section className="io-section">
        <span className="io-label">Deploy Program</span>
        <button
          className="io-btn target-wide-btn"
          style={{ background: deployTargetReady(view) ? "var(--accent)" : "var(--border)" }}
          disabled={!deployEnabled(view)}
          onClick={() => void store().targetDeploy()}
        >
          {view.targetDeploying ? "Deploying..." : "Build & Deploy"}
        </button>
      </section>

      <section className="io-section">
        <span className="io-label">Connect to SCADA</span>
        <input
          className="target-scada-url"
          aria-label="SCADA address"
          placeholder={defaultScadaUrl}
          value={view.scadaUrl}
          onChange={(event) => store().setScadaUrl(event.target.value)}
        />
        <button
          className="io-btn target-wide-btn"
          style={{ background: "#7c3aed" }}
          disabled={!scadaEnabled(view)}
          onClick={() => void store().connectScada()}
        >
          Register in SCADA
        </button>
        {deviceLine !== null && <div className="target-device-line">{deviceLine}</div>}
      </section>
    </div>
  );
}
