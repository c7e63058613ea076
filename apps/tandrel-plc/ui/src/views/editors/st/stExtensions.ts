import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from "@codemirror/autocomplete";
import { defaultKeymap, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from "@codemirror/language";
import { lintGutter, lintKeymap } from "@codemirror/lint";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorState, type Extension } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
  EditorView,
} from "@codemirror/view";
import { breakpointGutter } from "./breakpointGutter";
import { replaceableHistory } from "./documentReplacement";
import { stCompletionSource } from "./completion";
import { gotoDeclaration } from "./gotoDeclaration";
import { iecst } from "./iecstLanguage";
import { stLiveCheck, type SourceCheck } from "./liveCheck";
import { stLineHighlighter } from "./stLineHighlighter";
import { editorDarkness, stHighlightColours, stTheme } from "./stTheme";

export interface StEditorHooks {
  check: SourceCheck;
  toggleBreakpoint(line: number): void;
  changed(text: string): void;
  dark: boolean;
}


// The feature list, in the order the gutters and keymaps must stand.
export function stEditorExtensions(hooks: StEditorHooks): Extension {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    replaceableHistory,
    foldGutter(),
    drawSelection(),
    EditorState.allowMultipleSelections.of(true),
    bracketMatching(),
    closeBrackets(),
    indentOnInput(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...completionKeymap,
      ...lintKeymap,
      indentWithTab,
    ]),
    iecst(),
    stLineHighlighter,
    autocompletion({ override: [stCompletionSource] }),
    stLiveCheck(hooks.check),
    gotoDeclaration,
    lintGutter(),
    breakpointGutter(hooks.toggleBreakpoint),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) hooks.changed(update.state.doc.toString());
    }),
    stTheme,
    editorDarkness(hooks.dark),
    stHighlightColours,
  ];
}
