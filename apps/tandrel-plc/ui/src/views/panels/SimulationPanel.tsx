import { useMemo, type ReactNode } from "react";
import { useStore } from "../../store";
import { simulationLayout, type SimulationGroup, type SimulationRow } from "./SimulationPanelModel";
import "./run-panels.css";

export function SimulationPanel() {
  const compiledVariables = useStore((s) => s.compiledVariables);
  const watchedVariables = useStore((s) => s.watchedVariables);
  const runtimeState = useStore((s) => s.runtimeState);
  const simulationInputs = useStore((s) => s.simulationInputs);
  const layout = useMemo(
    () => simulationLayout(compiledVariables, watchedVariables, simulationInputs),
    [compiledVariables, watchedVariables, simulationInputs],
  );

  if (runtimeState === "stopped")
    return <div className="sim-note">Compile and run the program to enable simulation.</div>;
  if (compiledVariables.length === 0)
    return <div className="sim-note">No compiled variables. Compile the program first.</div>;

  const forcedCount = Object.keys(simulationInputs).length;
  return (
    <div className="sim-columns">
      <section>
        <div className="sim-column-caption inputs">
          Inputs (Toggle)
          {forcedCount > 0 && (
            <button
              className="toolbar-btn sim-reset"
              onClick={() => useStore.getState().resetSimulationInputs()}
            >
              {`Reset All (${forcedCount})`}
            </button>
          )}
        </div>
        <Groups groups={layout.inputs} empty="No X* input variables" Row={InputRow} />
      </section>
      <section>
        <div className="sim-column-caption outputs">Outputs (Monitor)</div>
        <Groups groups={layout.outputs} empty="No Y* output variables" Row={OutputRow} />
      </section>
      <section>
        <div className="sim-column-caption internal">Internal Variables</div>
        <Groups groups={layout.internal} empty="No internal variables" Row={InternalRow} />
      </section>
    </div>
  );
}

function Groups(props: {
  groups: SimulationGroup[];
  empty: string;
  Row: (props: { row: SimulationRow }) => ReactNode;
}) {
  const { groups, empty, Row } = props;
  if (groups.length === 0) return <div className="sim-note">{empty}</div>;
  return groups.map((group) => (
    <div key={group.title} className="sim-group">
      <div className="sim-group-title">{`${group.title} (${group.rows.length})`}</div>
      {group.rows.map((row) => (
        <Row key={row.name} row={row} />
      ))}
    </div>
  ));
}

function Forced({ shown }: { shown: boolean }) {
  return shown ? <span className="sim-forced">FORCED</span> : null;
}

function InputRow({ row }: { row: SimulationRow }) {
  return (
    <div className="sim-row">
      <button
        className={`sim-switch${row.on ? " on" : ""}`}
        role="switch"
        aria-checked={row.on}
        aria-label={row.name}
        title={row.forcedHere ? "Forced — click to unforce" : "Click to force toggle"}
        onClick={() => void useStore.getState().toggleSimulationInput(row.name)}
      />
      <span className={`sim-name${row.forcedHere ? " forced-here" : ""}`}>{row.name}</span>
      <span className={row.on ? "sim-on" : "sim-off"}>{row.on ? "ON" : "OFF"}</span>
      <Forced shown={row.forcedHere} />
    </div>
  );
}

function OutputRow({ row }: { row: SimulationRow }) {
  return (
    <div className="sim-row">
      <span className={`sim-lamp${row.on ? " on" : ""}`} data-name={row.name} />
      <span className="sim-name">{row.name}</span>
      <span className={row.on ? "sim-on" : "sim-off"}>{row.display}</span>
      <Forced shown={row.quality === "forced"} />
    </div>
  );
}

function InternalRow({ row }: { row: SimulationRow }) {
  return (
    <div className="sim-row">
      {row.isBool && <span className={`sim-bit${row.on ? " on" : ""}`} />}
      <span className="sim-name">{row.name}</span>
      <span className={row.isBool ? undefined : "sim-value"}>{row.display}</span>
      <Forced shown={row.quality === "forced"} />
    </div>
  );
}
