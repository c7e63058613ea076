import { RangeSetBuilder } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { highlightLine, stClasses, type StClass } from "./lineSpans";

const marks = Object.fromEntries(
  stClasses.map((cls) => [cls, Decoration.mark({ class: cls })]),
) as Record<StClass, Decoration>;

// Marks are line-local, so only the lines on screen need them; on a 20,000-line program that
// keeps every keystroke as cheap as on a short one.
function buildMarks(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const { doc } = view.state;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      for (const span of highlightLine(line.text)) {
        builder.add(line.from + span.from, line.from + span.to, marks[span.cls]);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export const stLineHighlighter = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildMarks(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = buildMarks(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
