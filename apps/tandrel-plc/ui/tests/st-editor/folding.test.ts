import { ensureSyntaxTree, foldable } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { expect, it } from "vitest";
import { iecst } from "../../src/views/editors/st/iecstLanguage";

const program = [
  "PROGRAM Main", // 1
  "VAR x : INT; END_VAR", // 2
  "IF x > 1 THEN", // 3
  "    FOR i := 1 TO 3 DO", // 4
  "        x := x + i;", // 5
  "    END_FOR;", // 6
  "END_IF;", // 7
  "IF x = 0 THEN x := 1; END_IF;", // 8
  "WHILE x < 9 DO", // 9
  "    x := x + 1;", // 10
  "END_PROGRAM", // 11: the WHILE is never closed
].join("\n");

it("folds POUs and closed compound statements down to their END_ line", () => {
  // A new state parses for one time slice only, which on a slow machine can end before the
  // text does, and `foldable` reads the tree the state holds: the parse is finished without a
  // time limit and a new state takes the finished tree.
  const started = EditorState.create({ doc: program, extensions: iecst() });
  expect(ensureSyntaxTree(started, started.doc.length, Infinity)).not.toBeNull();
  const state = started.update({}).state;
  const foldedLines = (line: number) => {
    const range = foldable(state, state.doc.line(line).from, state.doc.line(line).to);
    return range && [state.doc.lineAt(range.from).number, state.doc.lineAt(range.to).number];
  };
  expect([1, 3, 4, 5, 8, 9].map(foldedLines)).toEqual([[1, 10], [3, 6], [4, 5], null, null, null]);
});
