// Every built-in ladder example opened from the Examples dialog as a user would: built and run by
// the real program, its inputs forced from the watch table, its output read back; looked at in
// both themes.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { join } from "node:path";
import { openSession, screenshotDir, type Session } from "./harness";
import { forceWatch, walk, watchValue } from "./fbd-sfc-helpers";

let session: Session;
let page: Page;
beforeAll(async () => {
  session = await openSession({ width: 1400, height: 900 });
  page = session.page;
  page.setDefaultTimeout(10_000);
  await page.locator("#root > *").first().waitFor();
});
afterAll(async () => {
  await session?.close();
});

interface Drive {
  // A piece of the description: the FBD examples share some of the names.
  description: string;
  file: string;
  rungs: number;
  force: string[];
  expect: [string, string][];
  // Moves for `walk` after that, where the description promises more (a latch).
  then?: string[];
}

test.each<[string, Drive]>([
  ["Motor Start/Stop", { description: "X0 start, X1 stop", file: "MotorStartStop.ld", rungs: 1, force: ["X0"], expect: [["Y0", "TRUE"]], then: ["X0", "X0?FALSE", "Y0?TRUE", "X1", "Y0?FALSE", "X1", "X1?FALSE", "Y0?FALSE"] }],
  ["Timer Delay", { description: "X0 input triggers TON", file: "TimerDelay.ld", rungs: 2, force: ["X0"], expect: [["delay.Q", "TRUE"], ["Y0", "TRUE"]] }],
  ["Counter", { description: "Count X0 pulses", file: "Counter.ld", rungs: 2, force: ["X0"], expect: [["cnt.CV", "1"], ["Y0", "FALSE"]] }],
  // The latch holds after the sensor falls again; no rung warns, the same coil ends every path.
  ["Alarm Latch", { description: "Sensors X0-X2", file: "AlarmLatch.ld", rungs: 3, force: ["X1", "X1"], expect: [["M0", "TRUE"], ["Y0", "TRUE"]] }],
])("%s opens from the Examples dialog, builds, runs and drives its output", async (name, drive) => {
  // Only the example takes part in the build.
  for (const close of await page.getByRole("button", { name: /^Close / }).all()) await close.click();
  await page.getByRole("button", { name: "Examples" }).click();
  await page.locator(".example-item", { hasText: name }).filter({ hasText: drive.description }).click();
  await expect(page.getByRole("tab", { name: new RegExp(drive.file.replace(/[./]/g, "\\$&")) }).getAttribute("aria-selected")).resolves.toBe("true");
  await expect(page.locator(".ld-rung").count()).resolves.toBe(drive.rungs);

  await page.getByRole("button", { name: "Build", exact: true }).click();
  await page.locator(".bottom-tab", { hasText: "Output" }).click();
  await expect.poll(() => page.locator(".bottom-content").textContent(), { timeout: 10_000 }).toMatch(/successful/i);
  await page.locator(".bottom-tab", { hasText: "Diagnostics" }).click();
  await expect(page.locator(".bottom-content").textContent()).resolves.not.toMatch(/only the last one/);
  await page.getByRole("button", { name: "Run", exact: true }).click();
  for (const [variable] of drive.expect) await page.locator(".watch-row", { has: page.locator(`td[title="${variable}"]`) }).waitFor();
  for (const variable of drive.force) await forceWatch(page, variable);
  for (const [variable, value] of drive.expect) await expect.poll(() => watchValue(page, variable), { timeout: 5000 }).toBe(value);
  await walk(page, drive.then ?? []);
  await session.shot(`ld-example-${name.replace(/\W+/g, "-").toLowerCase()}-run`);
  await page.getByRole("button", { name: "Stop", exact: true }).click();
});

test("the ladder editor reads in the light theme too", async () => {
  await page.getByRole("button", { name: "Toggle theme" }).click();
  await page.locator('.ld-rung[data-rung="0"] .ld-cell').first().click();
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("R1:P1:C1");
  await session.shot("ld-example-alarm-latch-light");
  // Close enough to see the branch line, the stubs and the selected cell.
  await page.locator(".ld-rung").first().screenshot({ path: join(screenshotDir, "ld-example-alarm-latch-rung-light.png"), scale: "device" });
  await page.getByRole("button", { name: "Toggle theme" }).click();
});
