// Nodes inserted by key: the first near the middle of the canvas, each later one at the free
// place nearest to the one inserted before; the view moves along when a new node would be out of
// sight or under the minimap.
import { useReactFlow, useStoreApi, type Node } from "@xyflow/react";
import { useCallback, useRef } from "react";
import { snapToGrid } from "./diagramText";
import { inSight } from "./fitting";
import { freePlace, type Point, type Size } from "./placement";

// How an editor lays out such nodes: the lattice searched for a free place (on which the nodes
// snap, where `snap` is set), the kind of the new node and the size of each kind.
export interface KeyLayout {
  step: Point;
  snap?: boolean;
  type: string;
  sizeOf(type?: string): Size;
}

export function useKeyInsertion(addNode: (make: (list: Node[]) => Node | undefined) => void) {
  const store = useStoreApi();
  const flow = useReactFlow();
  const lastInserted = useRef<string | null>(null);

  const keepInView = useCallback(
    (id: string, layout: KeyLayout) => {
      const node = flow.getNode(id);
      if (!node) return;
      const { width, height, transform } = store.getState();
      const [tx, ty, zoom] = transform;
      const size = { width: node.measured?.width ?? layout.sizeOf(node.type).width, height: node.measured?.height ?? layout.sizeOf(node.type).height };
      const onScreen = { left: node.position.x * zoom + tx, top: node.position.y * zoom + ty, width: size.width * zoom, height: size.height * zoom };
      if (inSight(onScreen, { width, height })) return;
      void flow.setCenter(node.position.x + size.width / 2, node.position.y + size.height / 2, { zoom, duration: 150 });
    },
    [flow, store],
  );

  return useCallback(
    (layout: KeyLayout, make: (list: Node[], point: Point) => Node | undefined) => {
      const { width, height, transform } = store.getState();
      const [tx, ty, zoom] = transform;
      const centre = { x: (width / 2 - tx) / zoom, y: (height / 2 - ty) / zoom };
      addNode((list) => {
        const last = list.find((node) => node.id === lastInserted.current);
        const near = last?.position ?? centre;
        const anchor = layout.snap ? snapToGrid(near, layout.step.x, layout.step.y) : near;
        const node = make(list, freePlace(anchor, layout.sizeOf(layout.type), list, layout.step, layout.sizeOf));
        if (node) lastInserted.current = node.id;
        return node;
      });
      requestAnimationFrame(() => {
        if (lastInserted.current) keepInView(lastInserted.current, layout);
      });
    },
    [addNode, keepInView, store],
  );
}
