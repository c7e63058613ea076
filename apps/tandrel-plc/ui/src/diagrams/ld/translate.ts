import type { TranslationResult } from "../translation";

export function translateLd(_document: Record<string, unknown>): TranslationResult {
  return { source: "", diagnostics: [{ severity: "error", message: "LD translation is not available" }] };
}
