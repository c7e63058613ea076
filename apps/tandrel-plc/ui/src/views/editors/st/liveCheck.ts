import { setDiagnostics } from "@codemirror/lint";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { toEditorDiagnostics, type CompilerDiagnostic } from "./diagnosticRanges";

export type SourceCheck = (source: string) => Promise<{ diagnostics: CompilerDiagnostic[] }>;

const checkDelayMs = 500;

// Compiles the text 500 ms after the editor opens and after the last change. A reply for a text
// that has changed since is dropped: the check that follows the change will answer for it.
export function stLiveCheck(check: SourceCheck) {
  return ViewPlugin.fromClass(
    class {
      private timer: ReturnType<typeof setTimeout> | undefined;
      private mounted = true;
      constructor(private readonly view: EditorView) {
        this.schedule();
      }
      update(update: ViewUpdate) {
        if (update.docChanged) this.schedule();
      }
      destroy() {
        this.mounted = false;
        clearTimeout(this.timer);
      }
      private schedule() {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => void this.run(), checkDelayMs);
      }
      private async run() {
        const doc = this.view.state.doc;
        const source = doc.toString();
        if (source.trim() === "") {
          this.show([]);
          return;
        }
        let found: CompilerDiagnostic[];
        try {
          found = (await check(source)).diagnostics;
        } catch {
          found = [];
        }
        if (!this.mounted || this.view.state.doc !== doc) return;
        this.show(found);
      }
      private show(found: CompilerDiagnostic[]) {
        const { state } = this.view;
        this.view.dispatch(setDiagnostics(state, toEditorDiagnostics(state.doc, found)));
      }
    },
  );
}
