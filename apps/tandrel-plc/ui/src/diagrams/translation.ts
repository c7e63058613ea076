// What every diagram translation hands to the build: one Structured Text PROGRAM (empty when
// there is an error) and its messages.
export interface TranslationDiagnostic {
  message: string;
  severity: "error" | "warning";
}

export interface TranslationResult {
  source: string;
  diagnostics: TranslationDiagnostic[];
}

// A built-in diagram example as the Examples dialog lists it.
export interface DiagramSample {
  name: string;
  description: string;
  // Shown before the description where a sample has one.
  category?: string;
  program: unknown;
}
