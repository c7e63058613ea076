// The conversation as it is sent, and the code blocks offered from an answer.
import type { ChatMessage } from "../../../bridge/records";

export const HISTORY_SENT = 100;

// The system prompt first, then the last messages; the empty placeholder of the answer being
// awaited (and any other empty answer) is not sent.
export function requestMessages(
  conversation: readonly ChatMessage[],
  systemPrompt: string,
): ChatMessage[] {
  return [{ role: "system", content: systemPrompt }, ...conversation.slice(-HISTORY_SENT)].filter(
    (message) => !(message.role === "assistant" && message.content === ""),
  );
}

// A fence with no tag or a Structured Text tag ("st", "iecst", "structured text" in any case),
// blanks, a line break, then the shortest run up to the next fence.
const CODE_BLOCK = /```(?:st|iecst|structured.?text)?[ \t]*\r?\n([\s\S]*?)```/gi;

export function codeBlocks(answer: string): string[] {
  return [...answer.matchAll(CODE_BLOCK)].map((match) => match[1]!.trim());
}

// Blocks that begin alike share one validation state.
export const validationKey = (snippet: string) => snippet.slice(0, 80);

export function errorCountText(count: number): string {
  return `${count} error${count > 1 ? "s" : ""}`;
}

const DIAGRAM_EXTENSIONS = [".fbd", ".ld", ".sfc"];

// Generated code is Structured Text; a diagram file holds a JSON document it must not replace.
export function acceptsStructuredText(file: { name: string; path: string } | undefined): boolean {
  if (!file) return false;
  return ![file.name, file.path].some((name) =>
    DIAGRAM_EXTENSIONS.some((extension) => name.toLowerCase().endsWith(extension)),
  );
}
