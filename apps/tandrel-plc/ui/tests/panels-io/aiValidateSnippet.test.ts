import { describe, expect, test } from "vitest";
import type { CheckResult } from "../../src/bridge/records";
import {
  errorCount,
  validateSnippet,
  type SnippetValidation,
} from "../../src/views/panels/ai/validateSnippet";

const compiled = (success: boolean, severities: string[] = []): CheckResult => ({
  success,
  diagnostics: severities.map((severity, i) => ({
    severity,
    message: `m${i}`,
    line: 1,
    col: 1,
    end_line: 1,
    end_col: 2,
    source: "stc",
  })),
});

async function run(answer: () => Promise<CheckResult>, file?: { name: string; path: string }) {
  const states: SnippetValidation[] = [];
  const applied: [number, string][] = [];
  await validateSnippet(
    "PROGRAM P END_PROGRAM",
    {
      checkCompile: answer,
      activeFile: () => ({ index: 2, file }),
      apply: (index, source) => applied.push([index, source]),
    },
    (state) => states.push(state),
  );
  return { states, applied };
}

describe("Validate & Apply", () => {
  test("valid code replaces the active Structured Text file", async () => {
    const { states, applied } = await run(async () => compiled(true), { name: "M.st", path: "M.st" });
    expect(states.map((s) => s.checking)).toEqual([true, false]);
    expect(states[1]).toMatchObject({ result: { success: true }, notApplied: false });
    expect(applied).toEqual([[2, "PROGRAM P END_PROGRAM"]]);
  });

  test("valid code never replaces a diagram's document, nor anything without an open file", async () => {
    for (const file of [{ name: "Pump.fbd", path: "Pump.fbd" }, undefined]) {
      const { states, applied } = await run(async () => compiled(true), file);
      expect(applied).toEqual([]);
      expect(states[1]).toMatchObject({ result: { success: true }, notApplied: true });
    }
  });

  test("code that does not compile keeps its result and changes no file", async () => {
    const result = compiled(false, ["error", "warning", "error"]);
    const { states, applied } = await run(async () => result, { name: "M.st", path: "M.st" });
    expect(states[1]).toEqual({ checking: false, result });
    expect(errorCount(result)).toBe(2);
    expect(applied).toEqual([]);
  });

  test("a failed compile call leaves the block without a result", async () => {
    const { states } = await run(() => Promise.reject("backend gone"), { name: "M.st", path: "M.st" });
    expect(states.at(-1)).toEqual({ checking: false, result: null });
  });
});
