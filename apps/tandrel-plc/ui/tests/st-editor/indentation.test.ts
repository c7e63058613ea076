import { getIndentation } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { iecst } from "../../src/views/editors/st/iecstLanguage";

// The indentation the editor gives the last line of the text.
function indentOfLast(lines: string[]): number | null {
  const state = EditorState.create({ doc: lines.join("\n"), extensions: iecst() });
  return getIndentation(state, state.doc.line(state.doc.lines).from);
}

describe("Structured Text indentation", () => {
  it.each<[string, string[], number]>([
    ["inside a variable block", ["PROGRAM Main", "VAR", "x : INT;"], 4],
    ["not for a POU's body", ["PROGRAM Main", "x := 1;"], 0],
    ["after THEN, ignoring a comment", ["    IF a THEN // start", "b := 1;"], 8],
    ["after DO and blank lines", ["FOR i := 1 TO 3 DO", "", "  ", "x := i;"], 4],
    ["back for END_IF", ["IF a THEN", "    b := 1;", "END_IF;"], 0],
    ["back for ELSE", ["    IF a THEN", "        b := 1;", "ELSE"], 4],
    ["level with the line above", ["    a := 1;", "b := 2;"], 4],
    ["not after a one-line block", ["VAR x : INT; END_VAR", "y := 1;"], 0],
    ["in lower case too", ["if a then", "b := 1;"], 4],
    ["never below zero", ["END_IF;", "END_PROGRAM"], 0],
  ])("%s", (_, lines, expected) => {
    expect(indentOfLast(lines)).toBe(expected);
  });
});
