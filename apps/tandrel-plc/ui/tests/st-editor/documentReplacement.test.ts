import { undo, undoDepth } from "@codemirror/commands";
import { EditorState, type Transaction } from "@codemirror/state";
import { expect, it } from "vitest";
import {
  documentReplacement,
  replaceableHistory,
} from "../../src/views/editors/st/documentReplacement";

it("a replaced text cannot be undone into the old one", () => {
  let state = EditorState.create({ doc: "first file", extensions: replaceableHistory });
  state = state.update({ changes: { from: 0, to: 5, insert: "" }, userEvent: "delete" }).state;
  expect(undoDepth(state)).toBe(1);

  for (const spec of documentReplacement(state, "other text")) state = state.update(spec).state;
  expect(state.doc.toString()).toBe("other text");
  expect(undoDepth(state)).toBe(0);
  const ran = undo({ state, dispatch: (tr: Transaction) => (state = tr.state) });
  expect(ran).toBe(false);
  expect(state.doc.toString()).toBe("other text");

  // Edits after the replacement are undoable again.
  state = state.update({ changes: { from: 0, insert: "x" }, userEvent: "input" }).state;
  expect(undoDepth(state)).toBe(1);
});
