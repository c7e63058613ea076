import type { TranslationResult } from "../translation";

export function translateSfc(_document: Record<string, unknown>): TranslationResult {
  return { source: "", diagnostics: [{ severity: "error", message: "SFC translation is not available" }] };
}
