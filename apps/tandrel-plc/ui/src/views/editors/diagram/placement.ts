// Where a node inserted by key goes: the free place nearest to the last one inserted, so that
// repeated keys lay the new nodes out side by side instead of piling them on one spot. Pure.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

interface Placed {
  position: Point;
  measured?: { width?: number; height?: number };
  type?: string;
}

// Room kept free around every node.
const margin = 10;
// How many lattice steps the search goes out from the anchor in each direction.
const reach = 12;

// Offsets on the lattice, nearest first; of two as near, the lower one, then the one to the right
// (a chart grows downwards, a diagram to the right).
function offsets(step: Point): Point[] {
  const list: Point[] = [];
  for (let i = -reach; i <= reach; i++) {
    for (let j = -reach; j <= reach; j++) list.push({ x: i * step.x, y: j * step.y });
  }
  return list.sort((a, b) => Math.hypot(a.x, a.y) - Math.hypot(b.x, b.y) || b.y - a.y || b.x - a.x);
}

const overlaps = (a: Point, aSize: Size, b: Point, bSize: Size) =>
  a.x < b.x + bSize.width + margin && b.x < a.x + aSize.width + margin && a.y < b.y + bSize.height + margin && b.y < a.y + aSize.height + margin;

// `sizeOf` gives the size of a node kind before the canvas has measured one.
export function freePlace(anchor: Point, size: Size, nodes: readonly Placed[], step: Point, sizeOf: (type?: string) => Size): Point {
  const boxes = nodes.map((node) => ({
    position: node.position,
    size: { width: node.measured?.width ?? sizeOf(node.type).width, height: node.measured?.height ?? sizeOf(node.type).height },
  }));
  for (const offset of offsets(step)) {
    const place = { x: anchor.x + offset.x, y: anchor.y + offset.y };
    if (!boxes.some((box) => overlaps(place, size, box.position, box.size))) return place;
  }
  // Everything near is taken: below all of it.
  return { x: anchor.x, y: Math.max(anchor.y, ...boxes.map((box) => box.position.y + box.size.height)) + step.y };
}
