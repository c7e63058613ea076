// A run-state record from a device error frame carries no statistics, so every figure a panel
// shows may be missing; the placeholder keeps the panel drawn instead of failing on it.
export const MISSING_FIGURE = "—";

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function formatMs(value: unknown): string {
  return isFiniteNumber(value) ? value.toFixed(2) : MISSING_FIGURE;
}

export function formatCount(value: unknown): string {
  return isFiniteNumber(value) ? value.toLocaleString() : MISSING_FIGURE;
}

// Cycle times from the store, with anything that is not a finite number left out.
export function cleanHistory(history: readonly unknown[] | null | undefined): number[] {
  return Array.isArray(history) ? history.filter(isFiniteNumber) : [];
}

export function largest(values: readonly number[]): number {
  let max = 0;
  for (const v of values) if (v > max) max = v;
  return max;
}
