import { RangeSet, StateEffect, StateField, type EditorState, type Text } from "@codemirror/state";
import { gutter, GutterMarker } from "@codemirror/view";

class ElementMarker extends GutterMarker {
  constructor(readonly className: string) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof ElementMarker && other.className === this.className;
  }
  override toDOM(): Node {
    const element = document.createElement("div");
    element.className = this.className;
    return element;
  }
}

const breakpointMarker = new ElementMarker("breakpoint-marker");
const executionLineMarker = new ElementMarker("execution-line-marker");

interface MarkedLines {
  breakpoints: readonly number[];
  executionLine: number | null;
}

export const setBreakpointLines = StateEffect.define<readonly number[]>();
export const setExecutionLine = StateEffect.define<number | null>();

// The store names the lines; the markers stay on those line numbers whatever the text does, so
// the field keeps the numbers and the gutter draws them afresh.
const markedLines = StateField.define<MarkedLines>({
  create: () => ({ breakpoints: [], executionLine: null }),
  update(value, transaction) {
    for (const effect of transaction.effects) {
      if (effect.is(setBreakpointLines)) value = { ...value, breakpoints: effect.value };
      if (effect.is(setExecutionLine)) value = { ...value, executionLine: effect.value };
    }
    return value;
  },
});

// The gutter asks for its markers on every update; they change only with the text or the lines.
let cached: { doc: Text; lines: MarkedLines; set: RangeSet<GutterMarker> } | null = null;

export function markersOf(state: EditorState): RangeSet<GutterMarker> {
  const { doc } = state;
  const lines = state.field(markedLines);
  if (cached?.doc !== doc || cached.lines !== lines) {
    cached = { doc, lines, set: markerSet(doc, lines) };
  }
  return cached.set;
}

function markerSet(doc: Text, { breakpoints, executionLine }: MarkedLines): RangeSet<GutterMarker> {
  const shown = (line: number) => line >= 1 && line <= doc.lines;
  const ranges = breakpoints
    .filter(shown)
    .map((line) => breakpointMarker.range(doc.line(line).from));
  if (executionLine !== null && shown(executionLine)) {
    ranges.push(executionLineMarker.range(doc.line(executionLine).from));
  }
  return RangeSet.of(ranges, true);
}

// The click asks the store to toggle; the gutter shows the store's list once it comes back.
export function breakpointGutter(toggle: (line: number) => void) {
  return [
    markedLines,
    gutter({
      class: "breakpoint-gutter",
      markers: (view) => markersOf(view.state),
      initialSpacer: () => breakpointMarker,
      domEventHandlers: {
        mousedown(view, block) {
          toggle(view.state.doc.lineAt(block.from).number);
          return true;
        },
      },
    }),
  ];
}
