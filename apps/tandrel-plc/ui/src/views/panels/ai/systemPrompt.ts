// The system prompt sent with every question: the active file, its diagnostics, the other tabs.

export interface PromptFile {
  name: string;
  content: string;
}

export interface PromptDiagnostic {
  severity: string;
  line: number;
  message: string;
}

const FENCE = "```";
const DIAGNOSTICS_SHOWN = 10;

export function buildSystemPrompt(
  files: readonly PromptFile[],
  activeIndex: number,
  diagnostics: readonly PromptDiagnostic[],
): string {
  const active = files[activeIndex];
  const diagnosticLines =
    diagnostics.length > 0
      ? [
          "Compile diagnostics:",
          ...diagnostics
            .slice(0, DIAGNOSTICS_SHOWN)
            .map((d) => `  ${d.severity}: line ${d.line} — ${d.message}`),
        ]
      : ["No compile errors."];
  const others = files.filter((_, index) => index !== activeIndex).map((file) => file.name);
  return [
    "You are an IEC 61131-3 Structured Text PLC programming assistant.",
    "Current PLC code:",
    `${FENCE}st`,
    active?.content ?? "",
    FENCE,
    ...diagnosticLines,
    files.length > 1 ? `Other open POUs: ${others.join(", ")}` : "",
    "",
    "Help the user write, debug, explain, or optimize their PLC Structured Text programs. " +
      "When generating code, wrap it in st code blocks. Keep explanations concise. " +
      "Always output valid IEC 61131-3 ST syntax.",
  ].join("\n");
}
