import { Compartment } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

const monospace = '"SF Mono", "Fira Code", "Cascadia Code", monospace';
const selection = "rgba(34, 197, 94, 0.15)";

// A gutter marker drawn on a 40 by 40 grid, with an exclamation mark in the given colour on it.
function markerImage(shape: string, markColour: string): string {
  const mark = `<path stroke="${markColour}" stroke-width="5" stroke-linecap="round" d="M20 12V22M20 29V29.5"/>`;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40">${shape}${mark}</svg>`;
  return `url('data:image/svg+xml,${encodeURIComponent(svg)}')`;
}

// Colours come from the stylesheet's variables, so the light theme's overrides apply as well.
export const stTheme = EditorView.theme(
  {
    "&": { height: "100%", fontSize: "13px" },
    ".cm-content": { fontFamily: monospace, lineHeight: "1.6", padding: "12px 0" },
    ".cm-scroller": { fontFamily: monospace, lineHeight: "1.6" },
    ".cm-gutters": {
      backgroundColor: "var(--card)",
      color: "var(--text-muted)",
      border: "none",
      borderRight: "1px solid var(--border)",
    },
    ".cm-activeLineGutter": { backgroundColor: "var(--border)" },
    ".cm-activeLine": { backgroundColor: "rgba(255, 255, 255, 0.03)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--accent)" },
    "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
      { backgroundColor: `${selection} !important` },
    ".cm-gutter-lint .cm-gutterElement": { fontSize: "12px" },
    // A diagnostic is a diamond or triangle with an exclamation mark, so it never reads as the
    // round breakpoint beside it.
    ".cm-lint-marker-error": {
      content: markerImage('<path fill="#ef4444" d="M20 2L38 20L20 38L2 20Z"/>', "#fff"),
    },
    ".cm-lint-marker-warning": {
      content: markerImage('<path fill="#f59e0b" stroke="#f59e0b" stroke-width="4" stroke-linejoin="round" d="M20 4L37 35L3 35Z"/>', "#111"),
    },
    ".cm-tooltip": {
      backgroundColor: "var(--card)",
      border: "1px solid var(--border)",
      borderRadius: "6px",
    },
    ".cm-tooltip-autocomplete > ul > li": { padding: "4px 8px" },
    ".cm-completionLabel": { fontFamily: '"SF Mono", monospace', fontSize: "12px" },
    ".cm-foldGutter": { color: "var(--text-muted)" },
  },
);

// The component's own panels and lists follow the page's light or dark theme.
const darkness = new Compartment();

export function editorDarkness(dark: boolean) {
  return darkness.of(EditorView.darkTheme.of(dark));
}

export function setEditorDarkness(dark: boolean) {
  return darkness.reconfigure(EditorView.darkTheme.of(dark));
}

// The highlighter's ten classes, as text colours.
export const stHighlightColours = EditorView.baseTheme({
  ".st-kw": { color: "#c678dd", fontWeight: "bold" },
  ".st-type": { color: "#e5c07b" },
  ".st-atom": { color: "#d19a66" },
  ".st-num": { color: "#d19a66" },
  ".st-str": { color: "#98c379" },
  ".st-cmt": { color: "#5c6370", fontStyle: "italic" },
  ".st-id": { color: "#61afef" },
  ".st-addr": { color: "#61afef" },
  ".st-op": { color: "#56b6c2" },
  ".st-punct": { color: "#abb2bf" },
});
