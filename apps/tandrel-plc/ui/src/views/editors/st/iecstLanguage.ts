import { LRLanguage, LanguageSupport } from "@codemirror/language";
import { parser } from "./iecst.grammar";

// The comment and bracket settings are read by the standard comment-toggle and bracket-closing
// commands; the tree carries no highlighting (the line highlighter colours the text).
export const iecstLanguage = LRLanguage.define({
  name: "iecst",
  parser,
  languageData: {
    commentTokens: { line: "//", block: { open: "(*", close: "*)" } },
    closeBrackets: { brackets: ["(", "[", "'"] },
  },
});

export function iecst(): LanguageSupport {
  return new LanguageSupport(iecstLanguage);
}
