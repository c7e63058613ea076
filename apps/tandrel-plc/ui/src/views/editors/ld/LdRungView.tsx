import { memo } from "react";
import { contactColumns, elementAtColumn, type LdCursor } from "../../../diagrams/ld/editing";
import { pathOutput, type LdRung } from "../../../diagrams/ld/model";
import { LdCell, type LdCellHandlers } from "./LdCell";

export const ldCellWidth = 110;
export const ldBlockWidth = 220;
const rowHeight = 58;
const trailingSpace = 8;

interface LdRungViewProps {
  rung: LdRung;
  rungIndex: number;
  cursor: LdCursor | null;
  editing: boolean;
  handlersFor(cursor: LdCursor): LdCellHandlers;
}

// Parallel paths hang off a vertical accent line on the left, each joined to it by a short stub.
function ParallelBranch({ paths }: { paths: number }) {
  const top = rowHeight / 2 - 1;
  const bottom = top + rowHeight * (paths - 1);
  return (
    <svg className="ld-branch" width={12} height={bottom + 1} aria-hidden="true">
      {Array.from({ length: paths }, (_, i) => (
        <line key={i} x1={4} y1={top + rowHeight * i} x2={12} y2={top + rowHeight * i} stroke="var(--text-muted)" strokeWidth={2} />
      ))}
      <line x1={4} y1={top} x2={4} y2={bottom} stroke="var(--accent)" strokeWidth={2} />
    </svg>
  );
}

function RungView({ rung, rungIndex, cursor, editing, handlersFor }: LdRungViewProps) {
  const columns = contactColumns(rung);
  const lead = rung.paths.length > 1 ? 12 : 8;
  const outputWidth = rung.paths.some((path) => pathOutput(path)?.type === "fb_block") ? ldBlockWidth : ldCellWidth;
  const width = lead + columns * ldCellWidth + outputWidth + trailingSpace;
  return (
    <div className="ld-rung" style={{ minWidth: width }} data-rung={rungIndex}>
      {rung.paths.length > 1 && <ParallelBranch paths={rung.paths.length} />}
      {rung.paths.map((path, pathIndex) => (
        <div key={path.id ?? pathIndex} className="ld-path" style={{ paddingLeft: lead }}>
          <svg className="ld-wire" style={{ left: lead, width: `calc(100% - ${lead + trailingSpace}px)` }} height={2} aria-hidden="true">
            <rect width="100%" height={2} fill="var(--text-muted)" />
          </svg>
          {Array.from({ length: columns + 1 }, (_, colIndex) => {
            const here = { rungIndex, pathIndex, colIndex };
            const selected = cursor?.rungIndex === rungIndex && cursor.pathIndex === pathIndex && cursor.colIndex === colIndex;
            return (
              <LdCell
                key={colIndex}
                element={elementAtColumn(path, columns, colIndex)}
                selected={selected}
                editing={selected && editing}
                {...handlersFor(here)}
              />
            );
          })}
        </div>
      ))}
    </div>
  );
}

const cursorIn = (props: LdRungViewProps) => (props.cursor?.rungIndex === props.rungIndex ? props.cursor : null);

// A key press changes one rung at most; the others keep their drawing. The handlers only reach
// the editor's current state through refs, so a rung drawn with older ones still acts on the latest.
export const LdRungView = memo(RungView, (before, after) => {
  const [a, b] = [cursorIn(before), cursorIn(after)];
  return (
    before.rung === after.rung &&
    before.rungIndex === after.rungIndex &&
    a?.pathIndex === b?.pathIndex &&
    a?.colIndex === b?.colIndex &&
    (a === null || before.editing === after.editing)
  );
});
