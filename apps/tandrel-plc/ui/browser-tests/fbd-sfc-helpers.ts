// Steps the FBD and SFC browser tests share: opening files from the work folder, dragging from a
// palette, connecting handles, building and running.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { openSession, type Session } from "./harness";

export async function openFolder(page: Page, dir: string) {
  await page.getByRole("button", { name: "Open Folder" }).click();
  const folder = page.locator(".file-chooser .chooser-path");
  await folder.fill(dir);
  await folder.press("Enter");
  await page.locator(".file-chooser .toolbar-btn.primary").click();
}

export async function openProjectFile(page: Page, name: string) {
  await page.locator(".file-item", { hasText: name }).first().click();
}

export async function openExample(page: Page, description: string) {
  await page.getByRole("button", { name: "Examples" }).click();
  await page.locator(".example-item", { hasText: description }).click();
}

// Drops a palette entry at a point given relative to the canvas's top left corner.
export async function dropOnCanvas(page: Page, paletteEntry: string, x: number, y: number) {
  await page.locator(paletteEntry).dragTo(page.locator(".diagram-canvas .react-flow__pane"), { targetPosition: { x, y } });
}

export function handle(page: Page, nodeId: string, handleId: string) {
  return flowNode(page, nodeId).locator(`.react-flow__handle[data-handleid="${handleId}"]`);
}

export async function connect(page: Page, from: [string, string], to: [string, string]) {
  const source = await handle(page, ...from).boundingBox();
  const target = await handle(page, ...to).boundingBox();
  if (!source || !target) throw new Error(`handle ${from.join(".")} or ${to.join(".")} is not on screen`);
  await page.mouse.move(source.x + source.width / 2, source.y + source.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 8 });
  await page.mouse.up();
}

// Saves the active file (the toolbar's Save button saves the project).
export async function save(page: Page) {
  await page.keyboard.press("Control+s");
}

// Build the active file and start the local runtime; the watch table then lists its variables.
export async function buildAndRun(page: Page) {
  await page.getByRole("button", { name: "Build", exact: true }).click();
  const run = page.getByRole("button", { name: "Run", exact: true });
  await run.waitFor();
  await page.waitForFunction(() => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Run");
    return button !== undefined && !button.disabled;
  });
  await run.click();
}

export function watchRow(page: Page, variable: string) {
  return page.locator(".watch-table tr", { has: page.locator("td", { hasText: new RegExp(`^${variable}$`) }) });
}

export async function watchValue(page: Page, variable: string) {
  return (await watchRow(page, variable).locator("td").nth(2).textContent())?.trim();
}

// A BOOL row toggles with one click; any other row takes a typed value.
export async function forceWatch(page: Page, variable: string, value?: string) {
  const cell = watchRow(page, variable).locator("td").nth(2);
  await cell.locator("button").click();
  if (value === undefined) return;
  const field = cell.locator("input");
  await field.fill(value);
  await field.press("Enter");
}

// Drives a running program through the watch table, one move at a time: "X" toggles the BOOL X,
// "X=70" types 70 into X, "X?TRUE" waits until X reads TRUE (long enough for a timer of a few
// seconds), and `afterCheck` runs after each wait.
export async function walk(page: Page, moves: string[], afterCheck: () => Promise<void> = async () => {}) {
  for (const move of moves) {
    const [variable, value] = move.split(/[?=]/);
    await watchRow(page, variable).waitFor();
    if (move.includes("?")) {
      await expect.poll(() => watchValue(page, variable), { timeout: 10_000, message: move }).toBe(value);
      await afterCheck();
    } else {
      await forceWatch(page, variable, value);
    }
  }
}

export function flowNode(page: Page, id: string) {
  return page.locator(`.react-flow__node[data-id="${id}"]`);
}

// A session on the given files, written into its work folder, with that folder opened.
export async function sessionWithFiles(files: Record<string, string>): Promise<Session & { onDisk(name: string): string }> {
  const session = await openSession({ width: 1400, height: 900 });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(session.app.workDir, name), text);
  await openFolder(session.page, session.app.workDir);
  return { ...session, onDisk: (name) => readFileSync(join(session.app.workDir, name), "utf8") };
}
