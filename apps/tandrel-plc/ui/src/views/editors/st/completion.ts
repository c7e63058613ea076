import type { Completion, CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { completionKeywords, completionTypes, snippets, standardFunctions } from "./stTables";

// Every offer inserts plain text: a snippet's "${...}" placeholders are text to overwrite, not
// tab stops.
const keywordOffers: Completion[] = completionKeywords.map((label) => ({
  label,
  type: "keyword",
  boost: 2,
}));
const typeOffers: Completion[] = completionTypes.map((label) => ({ label, type: "type", boost: 1 }));
const functionOffers: Completion[] = standardFunctions.map(({ label, detail, info }) => ({
  label,
  type: "function",
  detail,
  info,
}));
const snippetOffers: Completion[] = snippets.map(({ label, detail, text }) => ({
  label,
  type: "text",
  detail,
  apply: text,
  boost: -1,
}));

export function stCompletionSource(context: CompletionContext): CompletionResult | null {
  const typed = context.matchBefore(/[A-Za-z0-9_]*/);
  const from = typed ? typed.from : context.pos;
  const text = typed ? typed.text : "";
  if (text === "" && !context.explicit) return null;
  const prefix = text.toUpperCase();
  const lowerPrefix = prefix.toLowerCase();
  const options = [
    ...keywordOffers.filter((o) => o.label.startsWith(prefix)),
    ...typeOffers.filter((o) => o.label.startsWith(prefix)),
    ...functionOffers.filter((o) => o.label.startsWith(prefix)),
    ...snippetOffers.filter((o) => o.label.startsWith(lowerPrefix)),
  ];
  return { from, options };
}
