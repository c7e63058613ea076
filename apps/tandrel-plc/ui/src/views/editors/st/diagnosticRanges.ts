import type { Diagnostic } from "@codemirror/lint";
import type { Text } from "@codemirror/state";
import type { Diagnostic as CompilerDiagnostic } from "../../../bridge/records";

// Compiler lines are 1-based, columns count characters (code points) from the start of the line,
// and 0 or less means "not given".
export type { CompilerDiagnostic };

// The compiler counts characters, the editor UTF-16 units: a character outside the Basic
// Multilingual Plane takes two. Columns beyond the line's end count one unit each.
function unitsForCharacters(lineText: string, characters: number): number {
  let units = 0;
  let counted = 0;
  while (counted < characters && units < lineText.length) {
    units += lineText.codePointAt(units)! > 0xffff ? 2 : 1;
    counted++;
  }
  return units + (characters - counted);
}

function positionOf(doc: Text, line: number, column: number): number {
  const target = doc.line(Math.min(Math.max(line, 1), doc.lines));
  return Math.min(target.from + unitsForCharacters(target.text, column), doc.length);
}

function characterLength(doc: Text, pos: number): number {
  if (pos >= doc.length) return 1;
  const pair = doc.sliceString(pos, pos + 2);
  return pair.codePointAt(0)! > 0xffff ? 2 : 1;
}

function editorSeverity(severity: string): Diagnostic["severity"] {
  return severity === "error" || severity === "warning" ? severity : "info";
}

export function toEditorDiagnostics(doc: Text, diagnostics: readonly CompilerDiagnostic[]): Diagnostic[] {
  return diagnostics
    .filter((d) => d.line > 0 || d.message !== "")
    .map((d) => {
      const line = Math.max(1, d.line);
      const col = Math.max(0, d.col);
      const start = positionOf(doc, line, col);
      const end = positionOf(doc, d.end_line > 0 ? d.end_line : line, d.end_col > 0 ? d.end_col : col + 1);
      return {
        from: Math.min(start, end),
        to: Math.min(Math.max(start + characterLength(doc, start), end), doc.length),
        severity: editorSeverity(d.severity),
        message: d.message,
        source: d.source,
      };
    });
}
