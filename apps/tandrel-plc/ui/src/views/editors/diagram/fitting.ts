// How a fitted view keeps the nodes clear of the minimap in the lower right corner: it leaves
// free either a strip along the bottom or one along the right side, whichever costs the diagram
// less size (a tall chart gives up width it does not need, a wide diagram height). A fit never
// magnifies a small diagram beyond its natural size. Pure.

export interface Extent {
  width: number;
  height: number;
}

const edge = 24;

// The minimap's size on screen, and its distance from the canvas's edges (the canvas's own).
export const minimapSize: Extent = { width: 160, height: 100 };
const minimapMargin = 15;

// Whether a box on screen (canvas pixels) lies inside the canvas and clear of the minimap.
export function inSight(box: { left: number; top: number; width: number; height: number }, canvas: Extent): boolean {
  const inside = box.left >= 0 && box.top >= 0 && box.left + box.width <= canvas.width && box.top + box.height <= canvas.height;
  const minimapLeft = canvas.width - minimapMargin - minimapSize.width;
  const minimapTop = canvas.height - minimapMargin - minimapSize.height;
  const underMinimap = box.left + box.width > minimapLeft && box.top + box.height > minimapTop;
  return inside && !underMinimap;
}

export function fitOptions(diagram: Extent, canvas: Extent, minimap: Extent) {
  const keepBottom = minimap.height + 2 * edge;
  const keepRight = minimap.width + 2 * edge;
  const zoom = (width: number, height: number) => Math.min(width / Math.max(diagram.width, 1), height / Math.max(diagram.height, 1));
  const belowIt = zoom(canvas.width - 2 * edge, canvas.height - edge - keepBottom);
  const besideIt = zoom(canvas.width - edge - keepRight, canvas.height - 2 * edge);
  const px = (value: number) => `${value}px` as const;
  const padding = besideIt > belowIt
    ? { top: px(edge), left: px(edge), bottom: px(edge), right: px(keepRight) }
    : { top: px(edge), left: px(edge), right: px(edge), bottom: px(keepBottom) };
  return { maxZoom: 1, padding };
}

// The extent of the nodes, each at its measured size or, before it has one, a typical size.
export function diagramExtent(nodes: readonly { position: { x: number; y: number }; measured?: { width?: number; height?: number } }[]): Extent {
  if (nodes.length === 0) return { width: 0, height: 0 };
  const right = (n: (typeof nodes)[number]) => n.position.x + (n.measured?.width ?? 150);
  const bottom = (n: (typeof nodes)[number]) => n.position.y + (n.measured?.height ?? 60);
  return {
    width: Math.max(...nodes.map(right)) - Math.min(...nodes.map((n) => n.position.x)),
    height: Math.max(...nodes.map(bottom)) - Math.min(...nodes.map((n) => n.position.y)),
  };
}
