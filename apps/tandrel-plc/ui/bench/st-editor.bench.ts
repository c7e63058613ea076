// Opens a 20,000-line program in the Structured Text editor in Chromium and reports the open time
// and the keystroke latency (key event to painted frame) while typing in the middle and at the end.
// Run: npx vitest run --config bench/st-editor.vitest.config.ts
import { cpus } from "node:os";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchBrowser } from "../browser-tests/harness";
import type { Browser, Page } from "playwright-core";

const lines = Number(process.env.ST_BENCH_LINES ?? 20_000);
let server: ViteDevServer;
let browser: Browser;

beforeAll(async () => {
  server = await createServer({
    configFile: new URL("../vite.config.ts", import.meta.url).pathname,
    server: { port: 0, strictPort: false },
    logLevel: "error",
  });
  await server.listen();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function summary(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms (${sorted.length} keys)`;
}

// Keys are typed at a fast typist's pace (one every 50 ms), each after the last one has painted,
// so the figures are the editor's and not a queue of keys the page had no time to take.
async function measureKeys(page: Page, keys: string[], how: "type" | "press"): Promise<number[]> {
  await page.evaluate(() => (window.stBench.keystrokeMs = []));
  for (const [index, key] of keys.entries()) {
    await (how === "type" ? page.keyboard.type(key) : page.keyboard.press(key));
    await page.waitForFunction((n) => window.stBench.keystrokeMs.length > n, index);
    await page.waitForTimeout(50);
  }
  return page.evaluate(() => window.stBench.keystrokeMs);
}

test("a 20,000-line program opens and takes typing", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const address = server.resolvedUrls!.local[0];
  const runs: number[] = [];
  for (let run = 0; run < 3; run++) {
    await page.goto(`${address}bench/st-editor.html?lines=${lines}`);
    await page.waitForSelector("body[data-opened]");
    runs.push(await page.evaluate(() => window.stBench.openMs));
  }

  await page.locator(".cm-content").click();
  await page.evaluate((line) => window.dispatchEvent(new CustomEvent("editor-goto", { detail: { line } })), lines / 2);
  const inMiddle = await measureKeys(page, [..."(* typed in the middle *) x := x + 1;"], "type");
  const paging = await measureKeys(page, Array<string>(20).fill("PageDown"), "press");
  const jump = await measureKeys(page, ["Control+End"], "press");
  const atEnd = await measureKeys(page, [..."\nIF ready THEN go := TRUE; END_IF;"], "type");
  expect(await page.evaluate(() => window.stBench.lastText.includes("typed in the middle"))).toBe(true);

  const cpu = cpus()[0]?.model ?? "unknown";
  console.log(
    [
      `Structured Text editor, ${lines} lines, Chromium, ${cpus().length} x ${cpu}`,
      `  open (mount to first paint): ${runs.map((ms) => ms.toFixed(0)).join(", ")} ms`,
      `  key to painted frame, typing in the middle: ${summary(inMiddle)}`,
      `  key to painted frame, PageDown:             ${summary(paging)}`,
      `  key to painted frame, Ctrl+End:             ${jump[0].toFixed(1)} ms`,
      `  key to painted frame, typing at the end:    ${summary(atEnd)}`,
    ].join("\n"),
  );
  await page.close();
}, 180_000);
