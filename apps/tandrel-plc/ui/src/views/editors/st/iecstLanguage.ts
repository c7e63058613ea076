import { foldNodeProp, LRLanguage, LanguageSupport } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { parser } from "./iecst.grammar";
import { reindentAfter, stIndentation } from "./indentation";

// A POU or a compound statement folds from the end of its first line to the end of the line
// before its END_ keyword; simple statements and unfinished blocks do not fold.
function foldToEndKeyword(node: SyntaxNode, state: EditorState): { from: number; to: number } | null {
  const end = node.lastChild;
  if (!end || !end.name.startsWith("END_")) return null;
  const from = state.doc.lineAt(node.from).to;
  const to = state.doc.lineAt(end.from).from - 1;
  return to > from ? { from, to } : null;
}

// The comment and bracket settings are read by the standard comment-toggle and bracket-closing
// commands; the tree carries no highlighting (the line highlighter colours the text).
export const iecstLanguage = LRLanguage.define({
  name: "iecst",
  parser: parser.configure({
    props: [foldNodeProp.add({ PouDecl: foldToEndKeyword, Stmt: foldToEndKeyword })],
  }),
  languageData: {
    commentTokens: { line: "//", block: { open: "(*", close: "*)" } },
    closeBrackets: { brackets: ["(", "[", "'"] },
    indentOnInput: reindentAfter,
  },
});

export function iecst(): LanguageSupport {
  return new LanguageSupport(iecstLanguage, stIndentation);
}
