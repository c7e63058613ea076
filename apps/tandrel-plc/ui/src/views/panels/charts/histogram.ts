import { HISTOGRAM_PLOT_HEIGHT, PLOT_LEFT, PLOT_TOP, PLOT_WIDTH } from "./geometry";
import { roundUp, scaleLabel } from "./scale";

export const BIN_COUNT = 12;
export const HISTOGRAM_BASELINE = PLOT_TOP + HISTOGRAM_PLOT_HEIGHT;
const SLOT = PLOT_WIDTH / BIN_COUNT;

export interface HistogramBin {
  label: string;
  count: number;
  x: number;
  width: number;
  height: number;
  danger: boolean;
}

export interface Histogram {
  binWidth: number;
  bins: HistogramBin[];
  // Where the watchdog time stands on the time axis; null when it lies past the last bin.
  watchdogX: number | null;
}

// Twelve round-width bins that reach a little past the longest cycle.
export function binWidth(max: number): number {
  return roundUp(Math.max(1.1 * max, 0.001) / BIN_COUNT);
}

// Counts per bin in history order; values at or past the top edge land in the last bin.
export function binCounts(history: readonly number[], width: number): number[] {
  const counts = new Array<number>(BIN_COUNT).fill(0);
  for (const h of history) {
    const index = Math.floor(h / width);
    counts[Math.min(Math.max(index, 0), BIN_COUNT - 1)] += 1;
  }
  return counts;
}

export function histogram(history: readonly number[], max: number, watchdog: number): Histogram {
  const w = binWidth(max);
  const counts = binCounts(history, w);
  const tallest = Math.max(1, ...counts);
  return {
    binWidth: w,
    watchdogX: watchdog <= BIN_COUNT * w ? PLOT_LEFT + (watchdog / w) * SLOT : null,
    bins: counts.map((count, i) => ({
      label: scaleLabel(i * w, w),
      count,
      x: PLOT_LEFT + i * SLOT + 1,
      width: SLOT - 2,
      height: (count / tallest) * HISTOGRAM_PLOT_HEIGHT,
      danger: (i + 1) * w > 0.8 * watchdog,
    })),
  };
}
