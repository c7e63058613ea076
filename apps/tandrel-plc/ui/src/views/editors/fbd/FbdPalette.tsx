import type { DragEvent } from "react";
import { fbdDragType, fbdPaletteGroups } from "./fbdEditing";

function startDrag(event: DragEvent, blockType: string) {
  event.dataTransfer.setData(fbdDragType, blockType);
  event.dataTransfer.effectAllowed = "move";
}

export function FbdPalette() {
  return (
    <div className="diagram-palette" aria-label="Block palette">
      {fbdPaletteGroups.map((group) => (
        <section key={group.title}>
          <div className="diagram-palette-title" style={{ color: group.colour }}>
            {group.title.toUpperCase()}
          </div>
          <div className="fbd-chips">
            {group.blocks.map((block) => (
              <div
                key={block.type}
                className="fbd-chip"
                draggable
                data-block={block.type}
                onDragStart={(event) => startDrag(event, block.type)}
                style={{ color: group.colour, background: `${group.colour}22`, borderColor: `${group.colour}44` }}
              >
                {block.label}
              </div>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
