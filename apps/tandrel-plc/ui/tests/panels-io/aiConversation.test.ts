import { describe, expect, test } from "vitest";
import {
  acceptsStructuredText,
  codeBlocks,
  errorCountText,
  requestMessages,
  validationKey,
} from "../../src/views/panels/ai/conversation";
import { modelForProvider, shortModelName } from "../../src/views/panels/ai/providers";
import { buildSystemPrompt } from "../../src/views/panels/ai/systemPrompt";

const fence = "```";

describe("code blocks in an answer", () => {
  test.each([
    ["st", true],
    ["ST", true],
    ["iecst", true],
    ["IecSt", true],
    ["structured text", true],
    ["Structured_Text", true],
    ["structuredtext", true],
    ["", true],
    ["st  ", true],
    ["python", false],
    ["c", false],
    ["structured", false],
    ["sttext", false],
  ])("a fence tagged %j is offered: %s", (tag, offered) => {
    const answer = `Here:\n${fence}${tag}\n  x := 1;\n${fence}\nDone.`;
    expect(codeBlocks(answer)).toEqual(offered ? ["x := 1;"] : []);
  });

  test("each block runs to the next fence; a tag without a line break opens none", () => {
    const answer = `${fence}st\nA;\n${fence} text ${fence}st\r\nB;\n${fence}${fence}st B\n${fence}`;
    expect(codeBlocks(answer)).toEqual(["A;", "B;"]);
  });

  test("blocks that begin with the same 80 characters share a validation key", () => {
    const head = "x".repeat(80);
    expect(validationKey(`${head}A`)).toBe(validationKey(`${head}B`));
    expect(validationKey("short")).toBe("short");
  });

  test("error counts", () => {
    expect(errorCountText(1)).toBe("1 error");
    expect(errorCountText(2)).toBe("2 errors");
    expect(errorCountText(0)).toBe("0 error");
  });

  test.each([
    [{ name: "Main.st", path: "Main.st" }, true],
    [{ name: "notes.txt", path: "/p/notes.txt" }, true],
    [{ name: "Pump.fbd", path: "/p/Pump.fbd" }, false],
    [{ name: "Rungs.LD", path: "Rungs.LD" }, false],
    [{ name: "Seq.sfc", path: "Seq.sfc" }, false],
    [undefined, false],
  ])("generated code may replace %j: %s", (file, accepted) => {
    expect(acceptsStructuredText(file)).toBe(accepted);
  });
});

describe("messages sent", () => {
  test("the first question sends the system message and the question only", () => {
    const sent = requestMessages(
      [
        { role: "user", content: "hi" },
        { role: "assistant", content: "" },
      ],
      "PROMPT",
    );
    expect(sent).toEqual([
      { role: "system", content: "PROMPT" },
      { role: "user", content: "hi" },
    ]);
  });

  test("of 101 messages the oldest is left out: the system message and 99 are sent", () => {
    const conversation = Array.from({ length: 100 }, (_, i) => ({
      role: i % 2 === 0 ? "user" : "assistant",
      content: `m${i}`,
    }));
    conversation.push({ role: "assistant", content: "" });
    const sent = requestMessages(conversation, "P");
    expect(sent).toHaveLength(100);
    expect(sent[1]).toEqual({ role: "assistant", content: "m1" });
    expect(sent.at(-1)).toEqual({ role: "assistant", content: "m99" });
  });
});

describe("system prompt", () => {
  const tail =
    "\n\nHelp the user write, debug, explain, or optimize their PLC Structured Text programs. " +
    "When generating code, wrap it in st code blocks. Keep explanations concise. " +
    "Always output valid IEC 61131-3 ST syntax.";

  test("the active file, its diagnostics and the other open files", () => {
    const files = [
      { name: "A.st", content: "PROGRAM A\nEND_PROGRAM" },
      { name: "B.fbd", content: "{}" },
      { name: "C.st", content: "" },
    ];
    const diagnostics = [{ severity: "error", line: 3, message: "unexpected ';'" }];
    expect(buildSystemPrompt(files, 0, diagnostics)).toBe(
      "You are an IEC 61131-3 Structured Text PLC programming assistant.\n" +
        "Current PLC code:\n```st\nPROGRAM A\nEND_PROGRAM\n```\n" +
        "Compile diagnostics:\n  error: line 3 — unexpected ';'\n" +
        "Other open POUs: B.fbd, C.st" +
        tail,
    );
  });

  test("no file gives an empty code block; one file leaves the other-files line empty", () => {
    const header =
      "You are an IEC 61131-3 Structured Text PLC programming assistant.\nCurrent PLC code:\n";
    expect(buildSystemPrompt([], 0, [])).toBe(`${header}\`\`\`st\n\n\`\`\`\nNo compile errors.\n${tail}`);
    expect(buildSystemPrompt([{ name: "M.st", content: "X" }], 0, [])).toBe(
      `${header}\`\`\`st\nX\n\`\`\`\nNo compile errors.\n${tail}`,
    );
  });

  test("only the first 10 diagnostics are listed", () => {
    const diagnostics = Array.from({ length: 12 }, (_, i) => ({
      severity: "warning",
      line: i + 1,
      message: `w${i + 1}`,
    }));
    const prompt = buildSystemPrompt([], 0, diagnostics);
    expect(prompt).toContain("  warning: line 10 — w10\n");
    expect(prompt).not.toContain("w11");
  });
});

describe("providers and models", () => {
  test("switching provider keeps a model it offers, else takes its first", () => {
    expect(modelForProvider("ollama", "claude-sonnet-4-6")).toBe("codellama:13b");
    expect(modelForProvider("claude", "codellama:13b")).toBe("claude-sonnet-4-6");
    expect(modelForProvider("claude", "claude-opus-4-7")).toBe("claude-opus-4-7");
  });

  test.each([
    ["codellama:13b", "codellama"],
    ["codellama:7b", "codellama"],
    ["deepseek-coder:6.7b", "coder"],
    ["llama3.1:8b", "llama3.1"],
    ["mistral:7b", "mistral"],
    ["claude-sonnet-4-6", "sonnet-4-6"],
    ["claude-haiku-4-5-20251001", "haiku-4-5"],
  ])("%s is shown as %s", (model, short) => {
    expect(shortModelName(model)).toBe(short);
  });
});
