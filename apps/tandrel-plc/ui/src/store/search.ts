// Text search and cross-reference over the open files' texts (unsaved edits included).
import type { OpenFile, Reference, SearchHit } from "./types";

export const searchHitLimit = 200;
export const referenceLimit = 100;

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// At most searchHitLimit + 1 hits: the scan stops as soon as the list holds more.
export function searchFiles(files: OpenFile[], query: string, useRegex: boolean): SearchHit[] {
  if (query.trim() === "") return [];
  let pattern: RegExp;
  try {
    pattern = new RegExp(useRegex ? query : escapeRegExp(query), "gi");
  } catch {
    return [];
  }
  const hits: SearchHit[] = [];
  for (const file of files) {
    const lines = file.content.split("\n");
    for (let i = 0; i < lines.length; i++) {
      const text = lines[i];
      pattern.lastIndex = 0;
      for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
        hits.push({ file: file.name, line: i + 1, col: match.index + 1, text: text.trim() });
        if (hits.length > searchHitLimit) return hits;
        if (match[0] === "") {
          if (pattern.lastIndex >= text.length) break;
          pattern.lastIndex += 1;
        }
      }
    }
  }
  return hits;
}

function countMatches(pattern: RegExp, text: string): number {
  return text.match(new RegExp(pattern.source, "g"))?.length ?? 0;
}

export function findVariableReferences(files: OpenFile[], variable: string): Reference[] {
  const name = variable.trim();
  if (name === "") return [];
  const word = `\\b${escapeRegExp(name)}\\b`;
  const occurrence = new RegExp(word);
  const declaration = new RegExp(`${word}\\s*:(?!=)`);
  const write = new RegExp(`(?:^|[,;])\\s*${word}\\s*:=`);
  const references: Reference[] = [];
  for (const file of files) {
    const lines = file.content.split("\n");
    for (let i = 0; i < lines.length; i++) {
      const text = lines[i];
      if (!occurrence.test(text)) continue;
      const base = { file: file.name, line: i + 1, context: text.trim() };
      if (declaration.test(text)) {
        references.push({ ...base, kind: "declare" });
        continue;
      }
      const writes = write.test(text);
      if (writes) references.push({ ...base, kind: "write" });
      if (countMatches(occurrence, text) > (writes ? 1 : 0)) references.push({ ...base, kind: "read" });
      if (references.length > referenceLimit) return references;
    }
    if (references.length > referenceLimit) return references;
  }
  return references;
}
