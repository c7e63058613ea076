import { expect, test } from "vitest";
import { fileIndexByName } from "../../src/views/shell/search/navigate";
import { debugPosition } from "../../src/views/shell/toolbar/debugStep";

test.each([
  // answer, source, resulting debug state and line
  [{ state: "paused", current_line: 8 }, "continue", { debugState: "paused", line: 8 }],
  [{ state: "running", current_line: 0 }, "continue", { debugState: "stopped", line: null }],
  [{ state: "stopped", current_line: 3 }, "continue", { debugState: "stopped", line: null }],
  [{ state: "running", current_line: 12 }, "step", { debugState: "paused", line: 12 }],
  [{ state: "paused", current_line: null }, "step", { debugState: "paused", line: null }],
  [{ state: "paused", current_line: 4 }, "hit", { debugState: "paused", line: 4 }],
  [{}, "hit", { debugState: "paused", line: null }],
  [null, "hit", { debugState: "paused", line: null }],
] as const)("%j from %s", (answer, source, position) => {
  expect(debugPosition(answer, source)).toEqual(position);
});

test("a result goes to the first open file of its name, or nowhere once it is closed", () => {
  const files = [{ name: "Main.st" }, { name: "Pump.st" }, { name: "Pump.st" }];
  expect(fileIndexByName(files, "Pump.st")).toBe(1);
  expect(fileIndexByName(files, "Gone.st")).toBe(-1);
});
