import { highlighterAtoms, highlighterKeywords, highlighterTypes } from "./stTables";

export const stClasses = [
  "st-kw",
  "st-type",
  "st-atom",
  "st-num",
  "st-str",
  "st-cmt",
  "st-id",
  "st-addr",
  "st-op",
  "st-punct",
] as const;

export type StClass = (typeof stClasses)[number];

export interface StSpan {
  from: number;
  to: number;
  cls: StClass;
}

const address = /%[IQM][XWDB]?\d+(?:\.\d+)*/iy;
const number = /0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const word = /[A-Za-z_][A-Za-z0-9_]*/y;
const declaredAfter = /\s*:(?!=)/y;
const wordChar = /[A-Za-z0-9_]/;
const twoCharOperators = new Set([":=", "<>", "<=", ">=", "**"]);
const oneCharOperators = "+-*/=<>";
const punctuation = "()[];,.:";

function matchAt(pattern: RegExp, text: string, at: number): string | null {
  pattern.lastIndex = at;
  const found = pattern.exec(text);
  return found ? found[0] : null;
}

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && wordChar.test(ch);
}

function wordClass(text: string, from: number, to: number): StClass | null {
  const upper = text.slice(from, to).toUpperCase();
  if (highlighterKeywords.has(upper)) return "st-kw";
  if (highlighterTypes.has(upper)) return "st-type";
  if (highlighterAtoms.has(upper)) return "st-atom";
  if (text[from - 1] === ".") return null; // a member name
  if (text[to] === "(") return "st-id";
  if (matchAt(declaredAfter, text, to) !== null) return null; // a name being declared
  return "st-id";
}

// Colours one line on its own: nothing carries over from the line before, so a block comment
// that spans lines is marked on its first line only. Positions are offsets within the line.
export function highlightLine(text: string): StSpan[] {
  const spans: StSpan[] = [];
  const mark = (from: number, to: number, cls: StClass | null) => {
    if (cls) spans.push({ from, to, cls });
    return to;
  };
  let pos = 0;
  while (pos < text.length) {
    const ch = text[pos];
    const two = text.slice(pos, pos + 2);
    if (two === "(*") {
      const close = text.indexOf("*)", pos + 2);
      pos = mark(pos, close < 0 ? text.length : close + 2, "st-cmt");
      continue;
    }
    if (two === "//") {
      pos = mark(pos, text.length, "st-cmt");
      continue;
    }
    if (ch === "'") {
      const close = text.indexOf("'", pos + 1);
      pos = mark(pos, close < 0 ? text.length : close + 1, "st-str");
      continue;
    }
    if (ch === "%") {
      const found = matchAt(address, text, pos);
      if (found) {
        pos = mark(pos, pos + found.length, "st-addr");
        continue;
      }
    }
    const preceded = isWordChar(text[pos - 1]);
    if (!preceded) {
      const num = matchAt(number, text, pos);
      if (num && !isWordChar(text[pos + num.length])) {
        pos = mark(pos, pos + num.length, "st-num");
        continue;
      }
      const name = matchAt(word, text, pos);
      if (name) {
        pos = mark(pos, pos + name.length, wordClass(text, pos, pos + name.length));
        continue;
      }
    }
    if (twoCharOperators.has(two)) {
      pos = mark(pos, pos + 2, "st-op");
    } else if (oneCharOperators.includes(ch)) {
      pos = mark(pos, pos + 1, "st-op");
    } else if (punctuation.includes(ch)) {
      pos = mark(pos, pos + 1, "st-punct");
    } else {
      pos++;
    }
  }
  return spans;
}
