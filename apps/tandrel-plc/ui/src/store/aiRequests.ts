// The two requests the AI panel sends on the user's behalf.
import type { OpenFile, StoreDiagnostic } from "./types";

const fence = "```";

export function errorFixRequest(diagnostic: StoreDiagnostic, file: OpenFile | undefined): string {
  const code = file
    ? file.content.split("\n").map((text, i) => {
        const number = i + 1;
        return `${number}${number === diagnostic.line ? " >>>" : "   "}: ${text}`;
      })
    : [];
  return [
    "Fix this compile error in my IEC 61131-3 Structured Text program:",
    "",
    `Error: ${diagnostic.severity} at line ${diagnostic.line}:${diagnostic.col} — ${diagnostic.message}`,
    "",
    `Current code (line ${diagnostic.line} highlighted):`,
    `${fence}st`,
    ...code,
    fence,
    "",
    `Provide the corrected code in a single ${fence}st code block. Explain what was wrong briefly.`,
  ].join("\n");
}

export function testPlanRequest(file: OpenFile | undefined): string {
  return [
    `Generate test scenarios for this IEC 61131-3 Structured Text program "${file?.name ?? "Unknown"}":`,
    "",
    `${fence}st`,
    file?.content ?? "",
    fence,
    "",
    "Create test cases that cover:",
    "1. Normal operation paths",
    "2. Edge cases (boundary values, overflow)",
    "3. Error conditions",
    "4. Timer/counter behavior if applicable",
    "",
    "For each test case provide:",
    "- Description",
    "- Input variable values (initial state)",
    "- Expected output after one scan cycle",
    "- Expected output after N scan cycles (if timer/counter related)",
    "",
    "Format as a structured test plan.",
  ].join("\n");
}
