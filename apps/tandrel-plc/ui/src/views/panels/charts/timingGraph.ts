import { dataTop, scaleLabel } from "./scale";
import { PLOT_LEFT, PLOT_RIGHT, PLOT_TOP, PLOT_WIDTH, TIMING_PLOT_HEIGHT } from "./geometry";

export const TIMING_BASELINE = PLOT_TOP + TIMING_PLOT_HEIGHT;

export interface Point {
  x: number;
  y: number;
}

export interface GridLine {
  y: number;
  label: string;
}

export interface TimingGraph {
  top: number;
  grid: GridLine[];
  points: Point[];
  // Empty when fewer than two points make no curve.
  linePath: string;
  areaPath: string;
  // null when the watchdog lies above the scale.
  watchdogY: number | null;
}

export function timingGraph(history: readonly number[], watchdog: number): TimingGraph {
  const top = dataTop(history);
  const y = (v: number) => PLOT_TOP + TIMING_PLOT_HEIGHT - (v / top) * TIMING_PLOT_HEIGHT;
  const step = PLOT_WIDTH / Math.max(history.length - 1, 1);
  const points = history.map((v, i) => ({ x: PLOT_LEFT + i * step, y: y(v) }));
  const grid = [0, 1, 2, 3, 4].map((k) => {
    const value = (top * k) / 4;
    return { y: y(value), label: scaleLabel(value, top / 4) };
  });
  let linePath = "";
  let areaPath = "";
  if (points.length >= 2) {
    linePath = points.map((p, i) => `${i === 0 ? "M" : "L"}${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(" ");
    const last = points[points.length - 1];
    areaPath = `${linePath} L${last.x.toFixed(1)},${TIMING_BASELINE.toFixed(1)} L${PLOT_LEFT.toFixed(1)},${TIMING_BASELINE.toFixed(1)} Z`;
  }
  return { top, grid, points, linePath, areaPath, watchdogY: watchdog <= top ? y(watchdog) : null };
}

// The entry under the pointer, from its position across the plot as a fraction of the drawn width.
export function hoverIndex(fraction: number, count: number): number | null {
  const index = Math.round(fraction * (count - 1));
  return index >= 0 && index < count ? index : null;
}

export interface TooltipPlacement {
  boxX: number;
  boxY: number;
  textX: number;
  textY: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

export const TOOLTIP_WIDTH = 80;
export const TOOLTIP_HEIGHT = 16;

export function tooltipPlacement(point: Point): TooltipPlacement {
  return {
    boxX: clamp(point.x - TOOLTIP_WIDTH / 2, PLOT_LEFT, PLOT_RIGHT - TOOLTIP_WIDTH),
    boxY: point.y - 20,
    textX: clamp(point.x, PLOT_LEFT + TOOLTIP_WIDTH / 2, PLOT_RIGHT - TOOLTIP_WIDTH / 2),
    textY: point.y - 8,
  };
}

export function tooltipText(index: number, value: number): string {
  return `#${index} — ${value.toFixed(2)}ms`;
}
