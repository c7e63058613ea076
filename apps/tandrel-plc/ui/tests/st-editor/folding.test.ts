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
  const state = EditorState.create({ doc: program, extensions: iecst() });
  // The parser works in time slices; on a busy machine one slice may end before the text does,
  // so it is continued until the whole text is parsed.
  while (!ensureSyntaxTree(state, state.doc.length, 1000));
  const foldedLines = (line: number) => {
    const range = foldable(state, state.doc.line(line).from, state.doc.line(line).to);
    return range && [state.doc.lineAt(range.from).number, state.doc.lineAt(range.to).number];
  };
  expect([1, 3, 4, 5, 8, 9].map(foldedLines)).toEqual([[1, 10], [3, 6], [4, 5], null, null, null]);
});
