// The three resizable panes. Sizes live only in the view: every start begins with the defaults.

export type Pane = "left" | "right" | "bottom";

interface PaneRule {
  initial: number;
  min: number;
  max: number;
  // A handle reports pointer movement; the right sidebar and the bottom panel sit after their
  // handle, so they grow when the pointer moves towards the window's start.
  direction: 1 | -1;
}

export const paneRules: Record<Pane, PaneRule> = {
  left: { initial: 220, min: 140, max: 500, direction: 1 },
  right: { initial: 280, min: 180, max: 500, direction: -1 },
  bottom: { initial: 200, min: 100, max: 500, direction: -1 },
};

export type PaneSizes = Record<Pane, number>;

export const initialPaneSizes: PaneSizes = {
  left: paneRules.left.initial,
  right: paneRules.right.initial,
  bottom: paneRules.bottom.initial,
};

export function clampPane(pane: Pane, size: number): number {
  const { min, max } = paneRules[pane];
  return Math.min(max, Math.max(min, size));
}

// Applies one small pointer step (the difference since the previous move) to a pane.
export function stepPane(sizes: PaneSizes, pane: Pane, step: number): PaneSizes {
  const next = clampPane(pane, sizes[pane] + paneRules[pane].direction * step);
  return next === sizes[pane] ? sizes : { ...sizes, [pane]: next };
}
