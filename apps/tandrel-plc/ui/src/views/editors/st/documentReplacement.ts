import { history } from "@codemirror/commands";
import { Compartment, Transaction, type EditorState, type TransactionSpec } from "@codemirror/state";

const historyCompartment = new Compartment();

// Undo history that a replacement of the whole text can start afresh.
export const replaceableHistory = historyCompartment.of(history());

// When another part of the interface replaces the file's text, the old edits must not be undoable
// into the new text: Ctrl+Z would bring back text that belongs elsewhere. The replacement is kept
// out of the history and the history is dropped and started again (two transactions, since a
// field is only created anew after it has been removed).
export function documentReplacement(state: EditorState, text: string): TransactionSpec[] {
  return [
    {
      changes: { from: 0, to: state.doc.length, insert: text },
      annotations: Transaction.addToHistory.of(false),
      effects: historyCompartment.reconfigure([]),
    },
    { effects: historyCompartment.reconfigure(history()) },
  ];
}
