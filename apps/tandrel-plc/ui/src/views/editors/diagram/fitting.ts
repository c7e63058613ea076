// How a fitted view keeps the nodes clear of the minimap in the lower right corner: it leaves
// free either a strip along the bottom or one along the right side, whichever costs the diagram
// less size (a tall chart gives up width it does not need, a wide diagram height). A fit never
// magnifies a small diagram beyond its natural size. Pure.

export interface Extent {
  width: number;
  height: number;
}

const edge = 24;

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
