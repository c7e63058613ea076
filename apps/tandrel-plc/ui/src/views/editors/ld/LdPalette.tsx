import { ldDragDataType } from "../../../diagrams/ld/editing";
import { ldElementPalette, type LdPaletteElement } from "../../../diagrams/library";

export const ldPaletteCategories = [
  ["all", "All"],
  ["contact", "Contacts"],
  ["coil", "Coils"],
  ["timer", "Timers"],
  ["counter", "Counters"],
  ["function", "Functions"],
] as const;

const categoryColours: Record<string, string> = {
  contact: "#10b981",
  coil: "#3b82f6",
  timer: "#f59e0b",
  counter: "#a855f7",
  function: "#6c7086",
};

function dragData(entry: LdPaletteElement): string {
  return JSON.stringify(entry.blockType === undefined ? { elementType: entry.type } : { elementType: entry.type, blockType: entry.blockType });
}

export function LdPalette({ filter, onFilter }: { filter: string; onFilter(category: string): void }) {
  const rows = ldElementPalette.filter((entry) => filter === "all" || entry.category === filter);
  return (
    <div className="ld-palette">
      <div className="ld-palette-title">LADDER</div>
      <div className="ld-palette-categories">
        {ldPaletteCategories.map(([id, text]) => (
          <button key={id} type="button" className={`ld-palette-category${id === filter ? " active" : ""}`} onClick={() => onFilter(id)}>
            {text}
          </button>
        ))}
      </div>
      {rows.map((entry) => (
        <div
          key={`${entry.type}:${entry.blockType ?? ""}`}
          className="ld-palette-item"
          draggable
          title={entry.label}
          onDragStart={(event) => {
            event.dataTransfer.setData(ldDragDataType, dragData(entry));
            event.dataTransfer.effectAllowed = "move";
          }}
        >
          <span className="ld-palette-symbol" style={{ color: categoryColours[entry.category] ?? "#6c7086" }}>
            {entry.symbol}
          </span>
          <span className="ld-palette-label">{entry.label}</span>
        </div>
      ))}
    </div>
  );
}
