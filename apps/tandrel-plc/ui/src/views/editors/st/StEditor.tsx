import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { checkSource } from "../../../bridge";
import { isRunFile, useStore, type StoreState } from "../../../store";
import { asSources, diagnosticsOfText, otherUnits } from "../../../store/buildSources";
import type { EditorProps } from "../EditorProps";
import { setBreakpointLines, setExecutionLine } from "./breakpointGutter";
import { documentReplacement } from "./documentReplacement";
import { stEditorExtensions } from "./stExtensions";
import { setEditorDarkness } from "./stTheme";
import "./StEditor.css";

const checkedName = "untitled.st";

// The live check compiles without replacing the module that Run executes, with the units of the
// other open files that the text may call, and shows the messages about the text alone.
function checkSourceOf(fileId: number) {
  return async (source: string) => {
    const { openFiles } = useStore.getState();
    const extraSources = asSources(otherUnits(openFiles, openFiles.findIndex((file) => file.id === fileId)));
    if (extraSources.length === 0) return checkSource(source, checkedName);
    const result = await checkSource(source, checkedName, extraSources);
    return { ...result, diagnostics: diagnosticsOfText(result.diagnostics, checkedName) };
  };
}

function toggleBreakpoint(line: number) {
  const store = useStore.getState();
  if (store.breakpoints.includes(line)) store.removeBreakpoint(line);
  else store.addBreakpoint(line);
}

function moveToLine(view: EditorView, requested: number) {
  const { doc } = view.state;
  const line = doc.line(Math.min(Math.max(Math.trunc(requested) || 1, 1), doc.lines));
  view.dispatch({
    selection: EditorSelection.cursor(line.from),
    effects: EditorView.scrollIntoView(line.from, { y: "center" }),
  });
  view.focus();
}

export function StEditor({ fileId, content, onChange }: EditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  // The text last reported or applied, so an echo of our own change costs no comparison.
  const known = useRef(content);
  const report = useRef((text: string) => onChange(fileId, text));
  report.current = (text: string) => onChange(fileId, text);

  useEffect(() => {
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: known.current,
        extensions: stEditorExtensions({
          check: checkSourceOf(fileId),
          toggleBreakpoint,
          dark: useStore.getState().theme !== "light",
          changed(text) {
            known.current = text;
            report.current(text);
          },
        }),
      }),
    });
    viewRef.current = view;

    // The execution line is that of a paused scan of this file's program.
    const showMarkers = (state: StoreState) => {
      const paused = state.debugState === "paused" && isRunFile(fileId);
      view.dispatch({
        effects: [
          setBreakpointLines.of(state.breakpoints),
          setExecutionLine.of(paused ? state.currentExecutionLine : null),
        ],
      });
    };
    showMarkers(useStore.getState());
    const unsubscribe = useStore.subscribe((now, before) => {
      if (
        now.breakpoints !== before.breakpoints ||
        now.currentExecutionLine !== before.currentExecutionLine ||
        now.debugState !== before.debugState
      ) {
        showMarkers(now);
      }
      if (now.theme !== before.theme) {
        view.dispatch({ effects: setEditorDarkness(now.theme !== "light") });
      }
    });

    const onGoto = (event: Event) => {
      const line = (event as CustomEvent<{ line?: number }>).detail?.line;
      if (typeof line === "number") moveToLine(view, line);
    };
    window.addEventListener("editor-goto", onGoto);

    return () => {
      window.removeEventListener("editor-goto", onGoto);
      unsubscribe();
      view.destroy();
      viewRef.current = null;
    };
  }, []);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || content === known.current) return;
    known.current = content;
    if (view.state.doc.toString() === content) return;
    for (const spec of documentReplacement(view.state, content)) view.dispatch(spec);
  }, [content]);

  return <div className="st-editor-container" ref={host} />;
}
