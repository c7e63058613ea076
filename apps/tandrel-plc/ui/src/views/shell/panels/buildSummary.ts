// The texts of the Output tab and of the Diagnostics tab header.

export type Tone = "accent" | "danger" | "muted" | "warning";

export interface Line {
  text: string;
  tone: Tone;
}

interface CompileSummary {
  success: boolean;
  pou_count: number;
  variable_count: number;
  diagnostics: readonly { severity: string }[];
}

const errorCount = (diagnostics: readonly { severity: string }[]) =>
  diagnostics.filter((d) => d.severity === "error").length;

export function buildSummary(result: CompileSummary | null | undefined, runtimeState: string): Line[] {
  const lines: Line[] = [];
  if (!result) lines.push({ text: "Build output will appear here", tone: "muted" });
  else if (result.success) {
    lines.push({
      text: `Build successful: ${result.pou_count} POU, ${result.variable_count} variables`,
      tone: "accent",
    });
  } else {
    lines.push({ text: `Build failed: ${errorCount(result.diagnostics)} errors`, tone: "danger" });
  }
  if (runtimeState === "error") {
    lines.push({ text: "Runtime error — check the Runtime Log tab for details", tone: "danger" });
  } else if (runtimeState === "running") {
    lines.push({
      text: "Runtime is running. Watch variables update in the Watch Table.",
      tone: "accent",
    });
  } else if (runtimeState === "stopped" && result?.success) {
    lines.push({ text: "Ready. Press Run to start the softPLC runtime.", tone: "muted" });
  }
  return lines;
}

// "Diagnostics" gets its count when there is anything to count.
export function diagnosticsCount(diagnostics: readonly { severity: string }[]): Line | null {
  if (diagnostics.length === 0) return null;
  return {
    text: `(${diagnostics.length})`,
    tone: errorCount(diagnostics) > 0 ? "danger" : "warning",
  };
}

// Messages of a diagram translation carry line 0: there is no line to go to.
export function navigableLine(diagnostic: { line: number }): number | null {
  return diagnostic.line > 0 ? diagnostic.line : null;
}

export function severityBadge(severity: string): string {
  if (severity === "error") return "!";
  if (severity === "warning") return "?";
  return "i";
}

export const toneColour: Record<Tone, string> = {
  accent: "var(--accent)",
  danger: "var(--danger)",
  muted: "var(--text-muted)",
  warning: "#f59e0b",
};
