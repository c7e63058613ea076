// A diagram of 2,000 blocks in the FBD editor in Chromium (served by Vite's dev server): frame
// times while the canvas is panned by dragging and zoomed with the wheel. Asserts no timings.
// Run: npx vitest run --config bench/fbd-canvas.vitest.config.ts
import { cpus } from "node:os";
import type { Page } from "playwright-core";
import { createServer } from "vite";
import { expect, test } from "vitest";
import { launchBrowser } from "../browser-tests/harness";

const blocks = Number(process.env.FBD_BENCH_BLOCKS ?? 2000);

function summary(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const fps = 1000 / (samples.reduce((a, b) => a + b, 0) / samples.length);
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms, ${fps.toFixed(0)} frames/s (${samples.length} frames)`;
}

async function recordFrames(page: Page, gesture: () => Promise<void>): Promise<number[]> {
  await page.evaluate(() => {
    window.fbdBench.frames = [];
    window.fbdBench.recording = true;
  });
  await gesture();
  return page.evaluate(() => {
    window.fbdBench.recording = false;
    return window.fbdBench.frames;
  });
}

test(`a diagram of ${blocks} blocks pans and zooms`, async () => {
  const server = await createServer({
    configFile: new URL("../vite.config.ts", import.meta.url).pathname,
    server: { port: 0, strictPort: false },
    logLevel: "error",
  });
  await server.listen();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const start = Date.now();
    await page.goto(`${server.resolvedUrls!.local[0]}bench/fbd-canvas.html?blocks=${blocks}`);
    await page.locator(".react-flow__node").first().waitFor();
    const openMs = Date.now() - start;
    const pane = await page.locator(".react-flow__pane").boundingBox();
    const centre = { x: pane!.x + pane!.width / 2, y: pane!.y + pane!.height / 2 };
    await page.mouse.move(centre.x, centre.y);
    // Zoom in first: fitted to all 2,000 blocks the view is at its lowest zoom.
    const zoomIn = await recordFrames(page, async () => {
      for (let step = 0; step < 30; step++) {
        await page.mouse.wheel(0, -60);
        await page.waitForTimeout(16);
      }
    });
    const pan = await recordFrames(page, async () => {
      await page.mouse.down();
      for (let step = 0; step < 120; step++) await page.mouse.move(centre.x + Math.sin(step / 10) * 300, centre.y + Math.cos(step / 10) * 200);
      await page.mouse.up();
    });
    const zoomOut = await recordFrames(page, async () => {
      for (let step = 0; step < 30; step++) {
        await page.mouse.wheel(0, 60);
        await page.waitForTimeout(16);
      }
    });
    const shown = await page.locator(".react-flow__node").count();
    expect(shown).toBeGreaterThan(0);
    console.log(
      [
        `FBD canvas, ${blocks} blocks, Chromium (software rendering), ${cpus().length} x ${cpus()[0]?.model ?? "unknown"}`,
        `  open to first node: ${openMs} ms (dev server, unbundled)`,
        `  frame time, zooming in:  ${summary(zoomIn)}`,
        `  frame time, panning:     ${summary(pan)}`,
        `  frame time, zooming out: ${summary(zoomOut)}`,
        `  nodes drawn at the end:  ${shown}`,
      ].join("\n"),
    );
  } finally {
    await browser.close();
    await server.close();
  }
}, 180_000);
