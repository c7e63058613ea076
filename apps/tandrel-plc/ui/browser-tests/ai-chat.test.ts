import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";
import { startOllamaReplay, type OllamaReplay } from "./peers/ollamaReplay";

const fence = "```";
const fixedProgram = [
  "PROGRAM Main",
  "VAR",
  "    applied_by_ai : INT := 0;",
  "END_VAR",
  "    applied_by_ai := applied_by_ai + 1;",
  "END_PROGRAM",
].join("\n");
// An answer in pieces: words, a valid block, a broken block, a block of another language and
// markup that must stay text.
const answer = [
  "Here is <b>a fix</b>:\n\n",
  `${fence}st\n${fixedProgram.slice(0, 30)}`,
  `${fixedProgram.slice(30)}\n${fence}\n\nAnd one that does not build:\n`,
  `${fence}iecst\nPROGRAM Broken\n    x := ;\nEND_PROGRAM\n${fence}\n`,
  `${fence}python\nprint("no")\n${fence}\n`,
];

let session: Session;
let ollama: OllamaReplay;
beforeAll(async () => {
  [session, ollama] = await Promise.all([openSession({ height: 900 }), startOllamaReplay(answer, 150)]);
});
afterAll(async () => {
  await Promise.all([session?.close(), ollama?.stop()]);
});

const panel = () => session.page.locator(".ai-panel");
const input = () => panel().getByPlaceholder(/^Ask (Claude|Ollama)\.\.\.$/);

test("without a key nothing is sent: the panel says so; Test Gen leaves its request in the input", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Test Gen" }).click();
  await expect.poll(() => input().inputValue()).toMatch(/^Generate test scenarios for this IEC 61131-3 Structured Text program "Main.st":/);
  await expect(panel().locator(".ai-message").count()).resolves.toBe(0);
  await input().fill("hello");
  await input().press("Enter");
  await expect.poll(() => panel().getByRole("alert").textContent()).toBe(
    "No API key is set: enter your Anthropic API key in the AI settings (⚙), then send again.",
  );
  await expect(panel().getByLabel("API Key").count()).resolves.toBe(1);
  await expect(panel().locator(".ai-message").count()).resolves.toBe(0);
  await expect(input().inputValue()).resolves.toBe("hello");
  await session.shot("ai-chat-no-key");
  await panel().getByTitle("AI Settings").click();
});

test("the API key field is a password field the browser does not keep", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "AI", exact: true }).click();
  await expect(panel().getByText("Note: your PLC source code will be sent to Anthropic's API.").count()).resolves.toBe(1);
  await panel().getByTitle("AI Settings").click();
  const key = panel().getByLabel("API Key");
  await expect(key.getAttribute("type")).resolves.toBe("password");
  await expect(key.getAttribute("autocomplete")).resolves.toBe("new-password");
  await expect(panel().locator("form").count()).resolves.toBe(0);
  await key.fill("sk-ant-test-key");

  await panel().getByLabel("Provider").selectOption({ label: "Ollama (Local)" });
  await expect(panel().getByLabel("Model").inputValue()).resolves.toBe("codellama:13b");
  await expect(panel().getByText("Ollama / codellama").count()).resolves.toBe(1);
  await panel().getByLabel("Endpoint").fill(ollama.endpoint);
});

test("a question streams its answer; a block that compiles is validated and applied", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Build", exact: true }).click();
  await expect.poll(() => page.getByRole("button", { name: "Run", exact: true }).isEnabled()).toBe(true);
  await input().fill("   ");
  await expect(panel().getByRole("button", { name: "Send" }).isEnabled()).resolves.toBe(false);
  await input().fill("Please fix");
  await input().press("Shift+Enter");
  await input().pressSequentially("my program");
  await expect(input().inputValue()).resolves.toBe("Please fix\nmy program");
  expect(ollama.requests).toHaveLength(0);
  await input().press("Enter");

  // The settings close, the question shows, and the answer streams in before it ends.
  await expect(panel().getByLabel("Endpoint").count()).resolves.toBe(0);
  await expect(panel().locator(".ai-message.user").textContent()).resolves.toBe("YouPlease fix\nmy program");
  await expect.poll(() => panel().getByRole("button", { name: "Streaming..." }).count()).toBe(1);
  await expect(input().isDisabled()).resolves.toBe(true);
  await expect.poll(() => panel().getByRole("button", { name: "Validate & Apply" }).count(), {
    timeout: 15_000,
  }).toBe(2);
  await expect(input().isDisabled()).resolves.toBe(false);

  const request = ollama.requests[0]!;
  expect(request.model).toBe("codellama:13b");
  expect(request.messages.map((m) => m.role)).toEqual(["system", "user"]);
  expect(request.messages[0]!.content).toContain("Current PLC code:\n```st\nPROGRAM Main\n");
  expect(request.messages[1]!.content).toBe("Please fix\nmy program");
  expect(JSON.stringify(request)).not.toContain("sk-ant-test-key");

  // Markup in an answer is text.
  await expect(panel().locator(".ai-message b").count()).resolves.toBe(0);
  await expect(panel().getByText("Here is <b>a fix</b>:", { exact: false }).count()).resolves.toBe(1);

  const blocks = panel().locator(".ai-code");
  await blocks.nth(1).getByRole("button", { name: "Validate & Apply" }).click();
  await expect.poll(() => blocks.nth(1).locator(".ai-code-errors").textContent()).toMatch(/^\d+ errors?$/);
  await expect(page.locator(".cm-content").textContent()).resolves.not.toContain("applied_by_ai");

  await blocks.nth(0).getByRole("button", { name: "Validate & Apply" }).click();
  await expect.poll(() => blocks.nth(0).getByText("Valid", { exact: true }).count()).toBe(1);
  await expect.poll(() => page.locator(".cm-content").textContent()).toContain("applied_by_ai");
  await session.shot("ai-chat-applied");

  // Checking AI code left the built program in place: a run still runs the build's variables.
  await page.getByRole("button", { name: "Run", exact: true }).click();
  await page.getByRole("tab", { name: "Watch", exact: true }).click();
  const watch = page.getByRole("region", { name: "Watch Table" });
  await expect.poll(() => watch.getByText("counter", { exact: true }).count()).toBe(1);
  await expect(watch.getByText("applied_by_ai").count()).resolves.toBe(0);
  await page.getByRole("button", { name: "Stop", exact: true }).first().click();
  await page.getByRole("tab", { name: "AI", exact: true }).click();
  await page.getByTitle("Toggle theme").click();
  await session.shot("ai-chat-applied-light");
  await page.getByTitle("Toggle theme").click();
});

test("an answer keeps streaming while another tab is shown and the input is free again", async () => {
  const { page } = session;
  await input().fill("Once more");
  await input().press("Enter");
  await page.getByRole("tab", { name: "Watch", exact: true }).click();
  await expect.poll(() => ollama.requests.length).toBe(2);
  await expect.poll(() => ollama.answered()).toBe(2);
  await page.getByRole("tab", { name: "AI", exact: true }).click();
  await expect.poll(() => panel().getByRole("button", { name: "Validate & Apply" }).count()).toBe(4);
  await expect(input().isDisabled()).resolves.toBe(false);
  // The history goes out with the new question; the system message comes first.
  expect(ollama.requests[1]!.messages.map((m) => m.role)).toEqual(["system", "user", "assistant", "user"]);
});
