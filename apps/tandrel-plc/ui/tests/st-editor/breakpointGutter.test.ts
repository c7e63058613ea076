import { EditorState } from "@codemirror/state";
import { expect, it } from "vitest";
import {
  breakpointGutter,
  markersOf,
  setBreakpointLines,
  setExecutionLine,
} from "../../src/views/editors/st/breakpointGutter";

// Each marker as [line, class].
function shown(state: EditorState): [number, string][] {
  const found: [number, string][] = [];
  const cursor = markersOf(state).iter();
  for (; cursor.value; cursor.next()) {
    found.push([state.doc.lineAt(cursor.from).number, (cursor.value as unknown as { className: string }).className]);
  }
  return found;
}

it("marks the store's lines, skips lines outside the text and keeps the numbers through edits", () => {
  let state = EditorState.create({ doc: "a\nb\nc\nd", extensions: breakpointGutter(() => {}) });
  expect(shown(state)).toEqual([]);
  state = state.update({ effects: [setBreakpointLines.of([0, 2, 4, 9]), setExecutionLine.of(2)] }).state;
  expect(shown(state)).toEqual([
    [2, "breakpoint-marker"],
    [2, "execution-line-marker"],
    [4, "breakpoint-marker"],
  ]);
  // Two lines inserted above: the markers stay on lines 2 and 4.
  state = state.update({ changes: { from: 0, insert: "x\ny\n" } }).state;
  expect(shown(state)).toEqual([
    [2, "breakpoint-marker"],
    [2, "execution-line-marker"],
    [4, "breakpoint-marker"],
  ]);
  state = state.update({ effects: setExecutionLine.of(null) }).state;
  expect(shown(state).map(([line]) => line)).toEqual([2, 4]);
});
