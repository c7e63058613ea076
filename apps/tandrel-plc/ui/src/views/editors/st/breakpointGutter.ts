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
  markers: RangeSet<GutterMarker>;
}

export const setBreakpointLines = StateEffect.define<readonly number[]>();
export const setExecutionLine = StateEffect.define<number | null>();

function markerSet(doc: Text, breakpoints: readonly number[], executionLine: number | null) {
  const shown = (line: number) => line >= 1 && line <= doc.lines;
  const ranges = breakpoints
    .filter(shown)
    .map((line) => breakpointMarker.range(doc.line(line).from));
  if (executionLine !== null && shown(executionLine)) {
    ranges.push(executionLineMarker.range(doc.line(executionLine).from));
  }
  return RangeSet.of(ranges, true);
}

// The store names the lines; the markers stay on those line numbers whatever the text does, so
// the field keeps the numbers and draws the markers afresh when they or the text change.
const markedLines = StateField.define<MarkedLines>({
  create: () => ({ breakpoints: [], executionLine: null, markers: RangeSet.empty }),
  update(value, transaction) {
    let { breakpoints, executionLine } = value;
    for (const effect of transaction.effects) {
      if (effect.is(setBreakpointLines)) breakpoints = effect.value;
      if (effect.is(setExecutionLine)) executionLine = effect.value;
    }
    if (
      !transaction.docChanged &&
      breakpoints === value.breakpoints &&
      executionLine === value.executionLine
    ) {
      return value;
    }
    return {
      breakpoints,
      executionLine,
      markers: markerSet(transaction.newDoc, breakpoints, executionLine),
    };
  },
});

export function markersOf(state: EditorState): RangeSet<GutterMarker> {
  return state.field(markedLines).markers;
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
