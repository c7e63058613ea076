import { indentService, indentUnit, type IndentContext } from "@codemirror/language";
import type { Extension } from "@codemirror/state";

// Line-based indenting: a line goes one unit deeper than the line above when that one opens a
// variable block or a statement's body, and one unit back when it closes one itself. A POU's
// body stays at its header's column. Comments and case are ignored.
const opensAtEnd = /\b(THEN|DO|ELSE|OF|REPEAT|STRUCT)$/;
const opensAtStart = /^VAR(_INPUT|_OUTPUT|_IN_OUT|_TEMP|_GLOBAL|_EXTERNAL)?\b/;
const closesAtStart = /^(END_\w+|ELSE|ELSIF|UNTIL)\b/;

function code(line: string): string {
  return line
    .replace(/\/\/.*$/, "")
    .replace(/\(\*.*?\*\)/g, "")
    .trim()
    .toUpperCase();
}

export function opensBlock(line: string): boolean {
  const text = code(line);
  return opensAtEnd.test(text) || (opensAtStart.test(text) && !text.includes("END_"));
}

export function closesBlock(line: string): boolean {
  return closesAtStart.test(code(line));
}

function leadingColumns(text: string, tabSize: number): number {
  let columns = 0;
  for (const ch of text) {
    if (ch === " ") columns++;
    else if (ch === "\t") columns += tabSize - (columns % tabSize);
    else break;
  }
  return columns;
}

function indentationAt(context: IndentContext, pos: number): number {
  const line = context.lineAt(pos, 1);
  const current = context.textAfterPos(line.from);
  let above = line.from > 0 ? context.lineAt(line.from - 1, -1) : null;
  while (above && above.text.trim() === "" && above.from > 0) above = context.lineAt(above.from - 1, -1);
  if (!above || above.text.trim() === "") return 0;
  const base = leadingColumns(above.text, context.state.tabSize);
  const deeper = opensBlock(above.text) ? context.unit : 0;
  const back = closesBlock(current) ? context.unit : 0;
  return Math.max(0, base + deeper - back);
}

// Four spaces, as the snippets indent.
export const stIndentation: Extension = [indentUnit.of("    "), indentService.of(indentationAt)];

// Typing the last letter of END_IF, ELSE and the like moves the line back to its block's column.
export const reindentAfter = /^\s*(END_\w+|ELSE|ELSIF|UNTIL)$/;
