import { neverDeclarations } from "./stTables";

const wordChar = /[A-Za-z0-9_]/;

// The run of letters, digits and "_" around a position.
export function wordAround(text: string, pos: number): { from: number; to: number; word: string } {
  let from = pos;
  let to = pos;
  while (from > 0 && wordChar.test(text[from - 1])) from--;
  while (to < text.length && wordChar.test(text[to])) to++;
  return { from, to, word: text.slice(from, to) };
}

export function isDeclarable(word: string): boolean {
  return word !== "" && !neverDeclarations.has(word.toUpperCase());
}

// The start of the first line where the word stands as a whole word followed by ":". Comments
// and strings are not skipped, and ":=" counts too: an assignment above the declaration wins.
export function declarationLineStart(text: string, word: string): number | null {
  if (!/^[A-Za-z0-9_]+$/.test(word)) return null;
  const found = new RegExp(`\\b${word}\\s*:`, "i").exec(text);
  if (!found) return null;
  return text.lastIndexOf("\n", found.index) + 1;
}
