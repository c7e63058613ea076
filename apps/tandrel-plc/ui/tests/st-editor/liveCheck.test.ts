import { Text } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CompilerDiagnostic } from "../../src/views/editors/st/diagnosticRanges";
import { checkDelayMs, LiveChecker } from "../../src/views/editors/st/liveCheck";

const error: CompilerDiagnostic = {
  severity: "error", message: "undeclared variable 'y'", line: 1, col: 5, end_line: 0, end_col: 0, source: "analysis",
};

// A document whose text the test changes, a compiler whose answers the test releases.
function setup(initial: string) {
  let doc = Text.of(initial.split("\n"));
  const shown: CompilerDiagnostic[][] = [];
  const pending: { source: string; answer(d: CompilerDiagnostic[]): void; fail(): void }[] = [];
  const checker = new LiveChecker(
    (source) =>
      new Promise((resolve, reject) =>
        pending.push({ source, answer: (diagnostics) => resolve({ diagnostics }), fail: () => reject("no link") }),
      ),
    { current: () => doc, show: (found) => shown.push(found) },
  );
  const edit = (text: string) => {
    doc = Text.of(text.split("\n"));
    checker.schedule();
  };
  return { checker, shown, pending, edit };
}

describe("the live check", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("waits for a pause of 500 ms and checks the latest text once", async () => {
    const { checker, pending, shown, edit } = setup("x := y;");
    checker.schedule();
    await vi.advanceTimersByTimeAsync(checkDelayMs - 1);
    edit("x := y + 1;");
    await vi.advanceTimersByTimeAsync(checkDelayMs - 1);
    expect(pending).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pending.map((p) => p.source)).toEqual(["x := y + 1;"]);
    pending[0].answer([error]);
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[error]]);
  });

  it("never sends a blank text and clears what was shown", async () => {
    const { checker, pending, shown } = setup("  \n\t ");
    checker.schedule();
    await vi.runAllTimersAsync();
    expect(pending).toEqual([]);
    expect(shown).toEqual([[]]);
  });

  it("drops an answer for a text that changed while it was checked", async () => {
    const { checker, pending, shown, edit } = setup("x := y;");
    checker.schedule();
    await vi.advanceTimersByTimeAsync(checkDelayMs);
    edit("x := 1;");
    pending[0].answer([error]);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(checkDelayMs);
    pending[1].answer([]);
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[]]);
  });

  it("shows nothing after a failed call, and nothing at all once stopped", async () => {
    const { checker, pending, shown } = setup("x := y;");
    checker.schedule();
    await vi.advanceTimersByTimeAsync(checkDelayMs);
    pending[0].fail();
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[]]);

    checker.schedule();
    await vi.advanceTimersByTimeAsync(checkDelayMs);
    checker.stop();
    pending[1].answer([error]);
    checker.schedule();
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[]]);
    expect(pending.length).toBe(2);
  });
});
