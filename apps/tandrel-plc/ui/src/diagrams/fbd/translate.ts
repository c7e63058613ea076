import type { TranslationResult } from "../translation";

export function translateFbd(_document: Record<string, unknown>): TranslationResult {
  return { source: "", diagnostics: [{ severity: "error", message: "FBD translation is not available" }] };
}
