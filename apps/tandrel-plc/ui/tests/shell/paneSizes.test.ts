import { expect, test } from "vitest";
import { initialPaneSizes, stepPane, type Pane } from "../../src/views/shell/layout/paneSizes";

function drag(pane: Pane, steps: readonly number[]): number {
  return steps.reduce((sizes, step) => stepPane(sizes, pane, step), initialPaneSizes)[pane];
}

test("every start begins with the default sizes", () => {
  expect(initialPaneSizes).toEqual({ left: 220, right: 280, bottom: 200 });
});

test.each([
  // pane, pointer steps, resulting size
  ["left", [400], 500],
  ["left", [-400], 140],
  ["left", [10, 10, -5], 235],
  ["right", [-400], 500],
  ["right", [200], 180],
  ["right", [-20], 300],
  ["bottom", [300], 100],
  ["bottom", [-400], 500],
  ["bottom", [-50, 20], 230],
] as const)("%s pane after steps %j is %i", (pane, steps, size) => {
  expect(drag(pane, steps)).toBe(size);
});

test("steps apply one at a time, so pulling back after the limit moves at once", () => {
  expect(drag("left", [400, -100])).toBe(400);
});
