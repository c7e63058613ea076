import type { ReactNode } from "react";
import { useStore } from "../../../store";
import { AiAssistantPanel } from "../../panels/AiAssistantPanel";
import { IoDriverPanel } from "../../panels/IoDriverPanel";
import { IoMappingEditor } from "../../panels/IoMappingEditor";
import { RuntimePanel } from "../../panels/RuntimePanel";
import { TargetPanel } from "../../panels/TargetPanel";
import { WatchTable } from "../../panels/WatchTable";
import { CrossReferencePanel } from "../search/CrossReferencePanel";
import { TabRow, type TabSpec } from "./TabRow";

type RightTab = "watch" | "io" | "target" | "ai" | "refs";

const tabs: TabSpec<RightTab>[] = [
  { key: "watch", label: "Watch" },
  { key: "io", label: "I/O" },
  { key: "target", label: "Target" },
  { key: "ai", label: "AI" },
  { key: "refs", label: "Refs" },
];

function Section({ header, children }: { header: string; children: ReactNode }) {
  return (
    <section className="sidebar-section" aria-label={header}>
      <div className="sidebar-header">{header}</div>
      {children}
    </section>
  );
}

function TabContent({ tab }: { tab: string }) {
  switch (tab) {
    case "io":
      return (
        <>
          <Section header="I/O Driver"><IoDriverPanel /></Section>
          <Section header="I/O Mappings"><IoMappingEditor /></Section>
        </>
      );
    case "target":
      return <Section header="Target Device"><TargetPanel /></Section>;
    case "ai":
      return <AiAssistantPanel />;
    case "refs":
      return <Section header="Cross-Reference"><CrossReferencePanel /></Section>;
    default:
      return (
        <>
          <Section header="Runtime"><RuntimePanel /></Section>
          <Section header="Watch Table"><WatchTable /></Section>
        </>
      );
  }
}

export function RightSidebar({ width }: { width: number }) {
  const tab = useStore((s) => s.rightPanelTab);
  return (
    <aside className="sidebar-right" style={{ width }} aria-label="Right sidebar">
      <TabRow
        className="bottom-tabs"
        tabs={tabs}
        selected={tab}
        equalWidths
        onSelect={(key) => useStore.getState().setRightPanelTab(key)}
      />
      <div className={tab === "ai" ? "sidebar-content sidebar-content-fill" : "sidebar-content"}>
        <TabContent tab={tab} />
      </div>
    </aside>
  );
}
