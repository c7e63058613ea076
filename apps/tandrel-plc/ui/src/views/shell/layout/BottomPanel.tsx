import type { ReactNode } from "react";
import { useStore } from "../../../store";
import { CycleHistogram } from "../../panels/CycleHistogram";
import { CycleTimingGraph } from "../../panels/CycleTimingGraph";
import { SimulationPanel } from "../../panels/SimulationPanel";
import { BuildOutput } from "../panels/BuildOutput";
import { diagnosticsCount, toneColour } from "../panels/buildSummary";
import { DiagnosticsList } from "../panels/DiagnosticsList";
import { RuntimeLog } from "../panels/RuntimeLog";
import { SearchPanel } from "../search/SearchPanel";
import { TabRow, type TabSpec } from "./TabRow";

type BottomTab = "diagnostics" | "log" | "output" | "timing" | "histogram" | "search" | "simulation";

function DiagnosticsLabel() {
  const count = diagnosticsCount(useStore((s) => s.diagnostics));
  return (
    <>
      Diagnostics
      {count && <span style={{ color: toneColour[count.tone], marginLeft: 4 }}>{count.text}</span>}
    </>
  );
}

const tabs: TabSpec<BottomTab>[] = [
  { key: "diagnostics", label: <DiagnosticsLabel /> },
  { key: "log", label: "Runtime Log" },
  { key: "output", label: "Output" },
  { key: "timing", label: "Timing" },
  { key: "histogram", label: "Histogram" },
  { key: "search", label: "Search" },
  { key: "simulation", label: "Simulation" },
];

const content: Record<BottomTab, () => ReactNode> = {
  diagnostics: DiagnosticsList,
  log: RuntimeLog,
  output: BuildOutput,
  timing: CycleTimingGraph,
  histogram: CycleHistogram,
  search: SearchPanel,
  simulation: SimulationPanel,
};

export function BottomPanel({ height }: { height: number }) {
  const tab = useStore((s) => s.bottomTab);
  const Content = content[tab as BottomTab] ?? DiagnosticsList;
  return (
    <section className="bottom-panel" style={{ height }} aria-label="Bottom panel">
      <TabRow className="bottom-tabs" tabs={tabs} selected={tab} onSelect={(key) => useStore.getState().setBottomTab(key)} />
      <div className="bottom-content" role="tabpanel">
        <Content />
      </div>
    </section>
  );
}
