// What the watch table decides without a page: its texts, the value cell, and which rows to draw.

export interface WatchRecordView {
  name: string;
  display_value: string;
  type_name: string;
  quality: string;
}

export function emptyWatchText(executionMode: string): string {
  return executionMode === "remote"
    ? "Deploy & run program to see live variables"
    : "Start runtime to watch variables";
}

export function isBoolRecord(record: WatchRecordView): boolean {
  return record.type_name === "BOOL";
}

// A BOOL toggle only ever releases TRUE; anything else it shows, it drives to TRUE.
export function toggledBoolText(displayValue: string): string {
  return displayValue === "TRUE" ? "FALSE" : "TRUE";
}

export type ValueTone = "forced" | "bad" | "good";

export function valueTone(quality: string): ValueTone {
  return quality === "forced" ? "forced" : quality === "bad" ? "bad" : "good";
}

// The text an edit commits, or null when it holds only blanks and nothing is sent.
export function committedText(text: string): string | null {
  return text.trim() === "" ? null : text;
}

// Rows of a fixed height drawn for a scrolled viewport, with a margin on both sides so a fast
// scroll does not show empty space before the next frame.
export interface RowWindow {
  start: number;
  end: number;
}

export function visibleRows(
  viewTop: number,
  viewHeight: number,
  rowHeight: number,
  rowCount: number,
  overscan: number,
): RowWindow {
  if (rowCount === 0 || viewHeight <= 0) return { start: 0, end: Math.min(rowCount, overscan) };
  const first = Math.floor(Math.max(viewTop, 0) / rowHeight);
  const last = Math.ceil((Math.max(viewTop, 0) + viewHeight) / rowHeight);
  const start = Math.min(Math.max(first - overscan, 0), rowCount);
  const end = Math.min(last + overscan, rowCount);
  return { start: Math.min(start, end), end };
}
