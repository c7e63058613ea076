import { setDiagnostics } from "@codemirror/lint";
import type { Text } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { toEditorDiagnostics, type CompilerDiagnostic } from "./diagnosticRanges";

export type SourceCheck = (source: string) => Promise<{ diagnostics: CompilerDiagnostic[] }>;

export const checkDelayMs = 500;

export interface CheckedDocument {
  current(): Text;
  show(diagnostics: CompilerDiagnostic[]): void;
}

// Compiles the text 500 ms after the last call of schedule. A reply for a text that has changed
// since is dropped: the check that follows the change will answer for it. A blank text is never
// sent, and a failed call shows no diagnostics.
export class LiveChecker {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;

  constructor(
    private readonly check: SourceCheck,
    private readonly document: CheckedDocument,
  ) {}

  schedule(): void {
    if (this.stopped) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.run(), checkDelayMs);
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
  }

  private async run(): Promise<void> {
    const doc = this.document.current();
    const source = doc.toString();
    if (source.trim() === "") {
      this.document.show([]);
      return;
    }
    let found: CompilerDiagnostic[];
    try {
      found = (await this.check(source)).diagnostics;
    } catch {
      found = [];
    }
    if (!this.stopped && this.document.current() === doc) this.document.show(found);
  }
}

export function stLiveCheck(check: SourceCheck) {
  return ViewPlugin.fromClass(
    class {
      private readonly checker: LiveChecker;
      constructor(view: EditorView) {
        this.checker = new LiveChecker(check, {
          current: () => view.state.doc,
          show: (found) =>
            view.dispatch(setDiagnostics(view.state, toEditorDiagnostics(view.state.doc, found))),
        });
        this.checker.schedule();
      }
      update(update: ViewUpdate) {
        if (update.docChanged) this.checker.schedule();
      }
      destroy() {
        this.checker.stop();
      }
    },
  );
}
