import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { declarationLineStart, isDeclarable, wordAround } from "./declarationSearch";

// Cmd-click (Ctrl-click elsewhere) on a name jumps to the line that declares it.
export const gotoDeclaration = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (event.button !== 0 || !(event.metaKey || event.ctrlKey)) return false;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (pos === null) return false;
    const text = view.state.doc.toString();
    const { word } = wordAround(text, pos);
    if (!isDeclarable(word)) return false;
    event.preventDefault();
    const target = declarationLineStart(text, word);
    if (target !== null) {
      view.dispatch({
        selection: EditorSelection.cursor(target),
        effects: EditorView.scrollIntoView(target, { y: "center" }),
      });
    }
    return true;
  },
});
