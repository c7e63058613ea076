import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  toEditorDiagnostics,
  type CompilerDiagnostic,
} from "../../src/views/editors/st/diagnosticRanges";

const doc = Text.of(["PROGRAM Main", "VAR x : INT; END_VAR", "x := y + 1;", "END_PROGRAM"]);

function diagnostic(fields: Partial<CompilerDiagnostic>): CompilerDiagnostic {
  return { severity: "error", message: "m", line: 0, col: 0, end_line: 0, end_col: 0, source: "st", ...fields };
}

function marked(text: Text, fields: Partial<CompilerDiagnostic>) {
  const [found] = toEditorDiagnostics(text, [diagnostic(fields)]);
  return found && text.sliceString(found.from, found.to);
}

describe("compiler diagnostics in the editor", () => {
  it.each<[string, Partial<CompilerDiagnostic>, string]>([
    ["one character when no end is given", { line: 3, col: 5 }, "y"],
    ["the given end", { line: 3, col: 5, end_line: 3, end_col: 10 }, "y + 1"],
    ["an end on a later line", { line: 3, col: 9, end_line: 4, end_col: 3 }, "1;\nEND"],
    ["line 0 with a message as line 1", { line: 0, col: 0 }, "P"],
    ["a line beyond the end as the last line", { line: 40, col: 0 }, "E"],
    ["an end before the start from the end", { line: 3, col: 5, end_line: 1, end_col: 2 }, doc.sliceString(2, 40)],
  ])("marks %s", (_, fields, text) => {
    expect(marked(doc, fields)).toBe(text);
  });

  it("counts columns in characters on non-ASCII lines", () => {
    const text = Text.of(["s := 'ä😀🙂'; bad := 1;"]);
    const col = Array.from("s := 'ä😀🙂'; ").length;
    expect(marked(text, { line: 1, col, end_line: 1, end_col: col + 3 })).toBe("bad");
    const emoji = Array.from("s := 'ä").length;
    expect(marked(text, { line: 1, col: emoji })).toBe("😀");
  });

  it("drops empty diagnostics, keeps severities and sources", () => {
    const found = toEditorDiagnostics(doc, [
      diagnostic({ line: 0, message: "" }),
      diagnostic({ line: 1, severity: "warning", source: "linker" }),
      diagnostic({ line: 2, severity: "hint" }),
    ]);
    expect(found.map((d) => [d.severity, d.source])).toEqual([
      ["warning", "linker"],
      ["info", "st"],
    ]);
  });

  it("stays inside the text at its end", () => {
    const text = Text.of(["x"]);
    expect(toEditorDiagnostics(text, [diagnostic({ line: 1, col: 7 })])[0]).toMatchObject({ from: 1, to: 1 });
  });
});
