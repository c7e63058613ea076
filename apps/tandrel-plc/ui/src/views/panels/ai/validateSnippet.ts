// Validate & Apply of one code block: a check-only compile (the module the program runs stays
// as it is) and, when it compiles, the snippet written into the active Structured Text file.
import type { CheckResult } from "../../../bridge/records";
import { acceptsStructuredText } from "./conversation";

export interface SnippetValidation {
  checking: boolean;
  result: CheckResult | null;
  // Valid code that was not written because the active file is a diagram or none is open.
  notApplied?: boolean;
}

export interface SnippetTarget {
  checkCompile(source: string): Promise<CheckResult>;
  activeFile(): { index: number; file: { name: string; path: string } | undefined };
  apply(index: number, source: string): void;
}

// Reports each state the block passes through; a failed compile call leaves no result.
export async function validateSnippet(
  snippet: string,
  target: SnippetTarget,
  report: (state: SnippetValidation) => void,
): Promise<void> {
  report({ checking: true, result: null });
  let result: CheckResult;
  try {
    result = await target.checkCompile(snippet);
  } catch {
    report({ checking: false, result: null });
    return;
  }
  if (!result.success) {
    report({ checking: false, result });
    return;
  }
  const { index, file } = target.activeFile();
  const applies = acceptsStructuredText(file);
  if (applies) target.apply(index, snippet);
  report({ checking: false, result, notApplied: !applies });
}

export function errorCount(result: CheckResult): number {
  return result.diagnostics.filter((diagnostic) => diagnostic.severity === "error").length;
}
