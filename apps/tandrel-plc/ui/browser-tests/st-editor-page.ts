// Driving the Structured Text editor of the real page: its text, lines and gutters.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { openSession, type Session } from "./harness";

export const counterProgram = [
  "PROGRAM Main",
  "VAR",
  "    count : INT := 0;",
  "    limit : INT := 5;",
  "    done : BOOL;",
  "END_VAR",
  "count := count + 1;",
  "IF count > limit THEN",
  "    count := 0;",
  "END_IF;",
  "done := count = limit;",
  "END_PROGRAM",
].join("\n");

// One program and page for the whole file, opened on the editor of the default Main.st.
export function sessionPerFile(): () => Session {
  let session: Session;
  beforeAll(async () => {
    session = await openSession();
    await session.page.locator(".st-editor-container .cm-content").waitFor();
  });
  afterAll(async () => {
    await session?.close();
  });
  return () => session;
}

export function editorContent(page: Page): Locator {
  return page.locator(".st-editor-container .cm-content");
}

// Replaces the whole text as one paste, then leaves the cursor at its end.
export async function setEditorText(page: Page, text: string): Promise<void> {
  await editorContent(page).click();
  await page.keyboard.press("Control+a");
  if (text === "") await page.keyboard.press("Delete");
  else await page.keyboard.insertText(text);
  await page.keyboard.press("Escape"); // the inserted word may have opened completion
}

export async function press(page: Page, ...keys: string[]): Promise<void> {
  for (const key of keys) await page.keyboard.press(key);
}

export async function editorText(page: Page): Promise<string> {
  return page.evaluate(() =>
    [...document.querySelectorAll(".st-editor-container .cm-line")]
      .map((line) => line.textContent)
      .join("\n"),
  );
}

// The lines holding a cursor, as the highlighted line numbers show them.
export async function cursorLines(page: Page): Promise<number[]> {
  const numbers = await page.locator(".st-editor-container .cm-lineNumbers .cm-activeLineGutter").allInnerTexts();
  return numbers.map(Number);
}

export async function cursorLine(page: Page): Promise<number> {
  const lines = await cursorLines(page);
  if (lines.length !== 1) throw new Error(`cursors on lines ${lines.join(", ")}`);
  return lines[0];
}

// The line-number element of a line; gutter rows of other gutters share its height and top.
async function lineBox(page: Page, line: number) {
  const number = page
    .locator(".st-editor-container .cm-lineNumbers .cm-gutterElement")
    .filter({ hasText: new RegExp(`^${line}$`) });
  const box = await number.boundingBox();
  if (!box) throw new Error(`line ${line} is not on screen`);
  return box;
}

export async function clickBreakpointGutter(page: Page, line: number): Promise<void> {
  const row = await lineBox(page, line);
  const gutter = await page.locator(".st-editor-container .breakpoint-gutter").boundingBox();
  await page.mouse.click(gutter!.x + gutter!.width / 2, row.y + row.height / 2);
}

// The lines whose gutter row holds a marker of the given class.
export async function markedLines(page: Page, markerClass: string): Promise<number[]> {
  const rows = page.locator(`.st-editor-container .breakpoint-gutter .cm-gutterElement:has(.${markerClass})`);
  const numbers: number[] = [];
  for (const row of await rows.all()) {
    const box = (await row.boundingBox())!;
    const lineNumbers = page.locator(".st-editor-container .cm-lineNumbers .cm-gutterElement");
    for (const candidate of await lineNumbers.all()) {
      const other = await candidate.boundingBox();
      if (other && Math.abs(other.y - box.y) < 2 && other.height > 0) {
        numbers.push(Number(await candidate.innerText()));
      }
    }
  }
  return numbers;
}

// Clicks a word of a line with Ctrl held (go-to-declaration on this platform). The highlighter
// puts every word in a text node of its own.
export async function ctrlClickWord(page: Page, line: number, word: string): Promise<void> {
  const lineElement = page.locator(".st-editor-container .cm-line").nth(line - 1);
  const point = await lineElement.evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.search(new RegExp(`\\b${wanted}\\b`));
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
      const rect = range.getBoundingClientRect();
      return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    }
    return null;
  }, word);
  if (!point) throw new Error(`"${word}" is not on line ${line}`);
  await page.keyboard.down("Control");
  await page.mouse.click(point.x, point.y);
  await page.keyboard.up("Control");
}
