// A 20,000-line program in the Structured Text editor in Chromium: the editor alone (served by
// Vite's dev server) and inside the application with the real backend, its store and live check.
// Reports open time and key-to-painted-frame latency for typing, paging and jumping; asserts none.
// Run: npx vitest run --config bench/st-editor.vitest.config.ts
import { cpus } from "node:os";
import type { Browser, Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchBrowser, startApp } from "../browser-tests/harness";
import { installKeystrokeClock } from "./st-editor-keys";
import { longProgram } from "./st-editor-program";

const lines = Number(process.env.ST_BENCH_LINES ?? 20_000);
let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

function summary(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms (${sorted.length} keys)`;
}

const keysOf = (page: Page) => page.evaluate(() => (window as unknown as { stKeys: number[] }).stKeys);

// Keys are typed at a fast typist's pace (one every 50 ms), each after the last one has painted,
// so the figures are the editor's and not a queue of keys the page had no time to take.
async function measureKeys(page: Page, keys: string[], how: "type" | "press"): Promise<number[]> {
  await page.evaluate(() => ((window as unknown as { stKeys: number[] }).stKeys.length = 0));
  for (const [index, key] of keys.entries()) {
    await (how === "type" ? page.keyboard.type(key) : page.keyboard.press(key));
    await page.waitForFunction((n) => (window as unknown as { stKeys: number[] }).stKeys.length > n, index);
    await page.waitForTimeout(50);
  }
  return keysOf(page);
}

// From the middle of the text: typing, paging down, jumping to the end and typing there.
async function editingFigures(page: Page): Promise<string[]> {
  await page.locator(".cm-content").click();
  await page.evaluate((line) => window.dispatchEvent(new CustomEvent("editor-goto", { detail: { line } })), lines / 2);
  const inMiddle = await measureKeys(page, [..."(* typed in the middle *) x := x + 1;"], "type");
  const paging = await measureKeys(page, Array<string>(20).fill("PageDown"), "press");
  const jump = await measureKeys(page, ["Control+End"], "press");
  const atEnd = await measureKeys(page, [..."\nIF ready THEN go := TRUE; END_IF;"], "type");
  expect(await page.locator(".cm-content").innerText()).toContain("go := TRUE");
  return [
    `  key to painted frame, typing in the middle: ${summary(inMiddle)}`,
    `  key to painted frame, PageDown:             ${summary(paging)}`,
    `  key to painted frame, Ctrl+End:             ${jump[0].toFixed(1)} ms`,
    `  key to painted frame, typing at the end:    ${summary(atEnd)}`,
  ];
}

function report(title: string, figures: string[]) {
  const cpu = cpus()[0]?.model ?? "unknown";
  console.log([`${title}, ${lines} lines, Chromium, ${cpus().length} x ${cpu}`, ...figures].join("\n"));
}

test("the editor alone opens the program and takes typing", async () => {
  const server: ViteDevServer = await createServer({
    configFile: new URL("../vite.config.ts", import.meta.url).pathname,
    server: { port: 0, strictPort: false },
    logLevel: "error",
  });
  await server.listen();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const opens: number[] = [];
    for (let run = 0; run < 3; run++) {
      await page.goto(`${server.resolvedUrls!.local[0]}bench/st-editor.html?lines=${lines}`);
      await page.waitForSelector("body[data-opened]");
      opens.push(await page.evaluate(() => window.stBench.openMs));
    }
    const figures = await editingFigures(page);
    report("Structured Text editor alone", [
      `  open (mount to first paint): ${opens.map((ms) => ms.toFixed(0)).join(", ")} ms`,
      ...figures,
    ]);
    await page.close();
  } finally {
    await server.close();
  }
}, 180_000);

test("inside the application the program pastes in and takes typing", async () => {
  const app = await startApp();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(installKeystrokeClock);
    await page.goto(app.url);
    await page.locator(".st-editor-container .cm-content").click();
    await page.keyboard.press("Control+a");
    const pasted = await page.evaluate(async (text) => {
      const clipboardData = new DataTransfer();
      clipboardData.setData("text/plain", text);
      const start = performance.now();
      const content = document.querySelector(".st-editor-container .cm-content")!;
      content.dispatchEvent(new ClipboardEvent("paste", { clipboardData, bubbles: true, cancelable: true }));
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      return performance.now() - start;
    }, longProgram(lines));
    await page.keyboard.press("Escape");
    await page.waitForTimeout(1500); // the live check of the whole text has answered
    const figures = await editingFigures(page);
    report("Structured Text editor in the application", [
      `  paste of the whole program to painted frame: ${pasted.toFixed(0)} ms`,
      ...figures,
    ]);
    await page.close();
  } finally {
    await app.stop();
  }
}, 180_000);
