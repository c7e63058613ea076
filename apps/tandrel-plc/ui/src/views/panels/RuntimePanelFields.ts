// The cycle and watchdog fields: the run refuses anything but whole milliseconds, so the fields
// only ever hand the store whole numbers inside their bounds.

export interface CycleFieldBounds {
  min: number;
  max: number;
}

export const SCAN_CYCLE_BOUNDS: CycleFieldBounds = { min: 1, max: 60000 };
export const WATCHDOG_BOUNDS: CycleFieldBounds = { min: 10, max: 60000 };

function wholeMs(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? Math.round(value) : null;
}

// While typing: a value is sent only once it is a whole number inside the bounds, so the
// intermediate texts of a longer number (2 on the way to 200) are not pulled up to the minimum.
export function typedCycleValue(text: string, bounds: CycleFieldBounds): number | null {
  const value = wholeMs(text);
  return value !== null && value >= bounds.min && value <= bounds.max ? value : null;
}

// On leaving the field: a number outside the bounds is brought to the nearest bound; an empty
// or unreadable field sends nothing and shows the stored value again.
export function settledCycleValue(text: string, bounds: CycleFieldBounds): number | null {
  const value = wholeMs(text);
  return value === null ? null : Math.min(Math.max(value, bounds.min), bounds.max);
}
