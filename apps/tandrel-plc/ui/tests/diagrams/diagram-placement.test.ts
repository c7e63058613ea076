import { describe, expect, it } from "vitest";
import { diagramExtent, fitOptions, inSight } from "../../src/views/editors/diagram/fitting";
import { freePlace } from "../../src/views/editors/diagram/placement";
import { sfcNodeSize } from "../../src/views/editors/sfc/sfcEditing";

const grid = { x: 120, y: 100 };
const at = (x: number, y: number, type = "step") => ({ position: { x, y }, type });

describe("a free place for a node inserted by key", () => {
  it("takes the anchor itself while it is free", () => {
    expect(freePlace({ x: 240, y: 300 }, sfcNodeSize("step"), [at(0, 0)], grid, sfcNodeSize)).toEqual({ x: 240, y: 300 });
  });

  it("goes below the last node of a chart, then below that one", () => {
    const nodes = [at(240, 300)];
    const first = freePlace({ x: 240, y: 300 }, sfcNodeSize("transition"), nodes, grid, sfcNodeSize);
    expect(first).toEqual({ x: 240, y: 400 });
    nodes.push(at(first.x, first.y, "transition"));
    expect(freePlace(first, sfcNodeSize("step"), nodes, grid, sfcNodeSize)).toEqual({ x: 240, y: 500 });
  });

  it("keeps clear of a node by its measured size", () => {
    const tall = { position: { x: 240, y: 300 }, type: "step", measured: { width: 200, height: 190 } };
    expect(freePlace({ x: 240, y: 300 }, sfcNodeSize("step"), [tall], grid, sfcNodeSize).y).toBe(200);
  });

  it("never lays a node over another, however many are inserted at one anchor", () => {
    const nodes: { position: { x: number; y: number }; type: string }[] = [];
    const size = { width: 130, height: 80 };
    for (let i = 0; i < 30; i++) nodes.push({ position: freePlace({ x: 0, y: 0 }, size, nodes, { x: 40, y: 40 }, () => size), type: "block" });
    for (const [i, a] of nodes.entries()) {
      for (const b of nodes.slice(i + 1)) {
        const apart = Math.abs(a.position.x - b.position.x) >= size.width + 10 || Math.abs(a.position.y - b.position.y) >= size.height + 10;
        expect(apart).toBe(true);
      }
    }
  });
});

describe("fitting a diagram beside the minimap", () => {
  const minimap = { width: 160, height: 100 };
  const canvas = { width: 800, height: 500 };

  it("keeps a tall chart to the left of the minimap and a wide diagram above it, never beyond natural size", () => {
    expect(fitOptions({ width: 300, height: 1200 }, canvas, minimap).padding.right).toBe("208px");
    expect(fitOptions({ width: 1200, height: 300 }, canvas, minimap).padding.bottom).toBe("148px");
    expect(fitOptions({ width: 10, height: 10 }, canvas, minimap).maxZoom).toBe(1);
  });

  it("measures nodes by their measured size, or a typical one", () => {
    expect(diagramExtent([{ position: { x: 0, y: 0 } }, { position: { x: 100, y: 200 }, measured: { width: 50, height: 20 } }])).toEqual({ width: 150, height: 220 });
  });
});

describe("a node in sight", () => {
  const canvas = { width: 800, height: 500 };
  it.each([
    ["in the middle", { left: 300, top: 200, width: 100, height: 60 }, true],
    ["past the left edge", { left: -5, top: 200, width: 100, height: 60 }, false],
    ["past the bottom", { left: 300, top: 460, width: 100, height: 60 }, false],
    ["under the minimap", { left: 600, top: 380, width: 100, height: 60 }, false],
    ["above the minimap", { left: 600, top: 300, width: 100, height: 60 }, true],
  ])("%s: %s", (_name, box, expected) => {
    expect(inSight(box, canvas)).toBe(expected);
  });
});
