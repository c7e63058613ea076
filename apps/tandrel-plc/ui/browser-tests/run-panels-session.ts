// Puts a program into the editor, builds and runs it, for the run panels' browser tests.
import type { Page } from "playwright-core";

export const BENCH_PROGRAM = [
  "PROGRAM Main",
  "VAR",
  "    X0 : BOOL;",
  "    Y0 : BOOL;",
  "    counter : INT := 0;",
  "    speed : REAL := 1.5;",
  "END_VAR",
  "    Y0 := X0;",
  "    counter := counter + 1;",
  "    IF counter > 30000 THEN",
  "        counter := 0;",
  "    END_IF;",
  "END_PROGRAM",
].join("\n");

export async function replaceProgram(page: Page, source: string): Promise<void> {
  const editor = page.locator(".cm-content").first();
  await editor.waitFor();
  await editor.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(source);
  // Closes a completion list the typing may have opened.
  await page.keyboard.press("Escape");
}

export async function buildAndRun(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Build", exact: true }).click();
  // Clicking waits until the build has enabled Run.
  await page.getByRole("button", { name: "Run", exact: true }).first().click();
  await page.locator(".run-state.running").waitFor();
}

export async function selectTab(page: Page, name: string): Promise<void> {
  await page.getByRole("tab", { name, exact: true }).click();
}

export function watchRow(page: Page, name: string) {
  return page.locator("tr.watch-row", { has: page.locator("td:first-child", { hasText: new RegExp(`^${name}$`) }) });
}

// Counts the force commands the page sends, to show that one edit forces exactly once.
export function countSentCommands(page: Page, command: string): () => number {
  let count = 0;
  page.on("websocket", (ws) => {
    ws.on("framesent", (frame) => {
      if (typeof frame.payload === "string" && frame.payload.includes(`"cmd":"${command}"`)) count += 1;
    });
  });
  return () => count;
}
