import type { ReactNode } from "react";

export interface TabSpec<K extends string> {
  key: K;
  label: ReactNode;
}

interface TabRowProps<K extends string> {
  tabs: readonly TabSpec<K>[];
  selected: string;
  onSelect(key: K): void;
  className: string;
  equalWidths?: boolean;
}

export function TabRow<K extends string>({ tabs, selected, onSelect, className, equalWidths }: TabRowProps<K>) {
  return (
    <div className={className} role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab.key}
          type="button"
          role="tab"
          aria-selected={tab.key === selected}
          className={tab.key === selected ? "bottom-tab active" : "bottom-tab"}
          style={equalWidths ? { flex: 1 } : undefined}
          onClick={() => onSelect(tab.key)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
