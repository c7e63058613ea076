import { dataTop } from "./scale";

export const MAX_BARS = 40;
export const STRIP_HEIGHT = 40;
export const BAR_WIDTH = Math.max(3, Math.floor(160 / MAX_BARS));
const BAR_SPAN = 34;

export type BarTone = "danger" | "newest" | "older";

export interface CycleBar {
  height: number;
  tone: BarTone;
  title: string;
}

export function cycleBars(history: readonly number[], watchdog: number): CycleBar[] {
  const recent = history.slice(-MAX_BARS);
  const top = dataTop(recent);
  return recent.map((v, i) => ({
    height: Math.max(2, (v / top) * BAR_SPAN),
    tone: v > watchdog ? "danger" : i === recent.length - 1 ? "newest" : "older",
    title: `${v.toFixed(2)}ms`,
  }));
}
