import { useState, type DragEvent } from "react";
import { sfcCategoryColours, sfcDragType, sfcElementPalette, sfcPaletteFilters } from "./sfcEditing";

function startDrag(event: DragEvent, elementType: string) {
  event.dataTransfer.setData(sfcDragType, JSON.stringify({ elementType }));
  event.dataTransfer.effectAllowed = "move";
}

export function SfcPalette() {
  const [filter, setFilter] = useState(sfcPaletteFilters[0]);
  const shown = sfcElementPalette.filter((entry) => !filter.category || entry.category === filter.category);
  return (
    <div className="diagram-palette" aria-label="Element palette">
      <div className="diagram-palette-title sfc-palette-title">SFC</div>
      <div className="sfc-filters">
        {sfcPaletteFilters.map((option) => (
          <button type="button" key={option.label} className={option === filter ? "active" : ""} onClick={() => setFilter(option)}>
            {option.label}
          </button>
        ))}
      </div>
      {shown.map((entry) => (
        <div key={entry.type} className="sfc-element" draggable data-element={entry.type} onDragStart={(event) => startDrag(event, entry.type)}>
          <span className="sfc-symbol" style={{ color: sfcCategoryColours[entry.category] }}>
            {entry.symbol}
          </span>
          <span>{entry.label}</span>
        </div>
      ))}
    </div>
  );
}
