import { afterAll, beforeAll, expect, test } from "vitest";
import type { WebSocketRoute } from "playwright-core";
import { openSession, type Session } from "./harness";
import { BENCH_PROGRAM, buildAndRun, replaceProgram, selectTab } from "./run-panels-session";

let session: Session;
let pageSocket: WebSocketRoute | undefined;

beforeAll(async () => {
  session = await openSession({ width: 1400, height: 900 });
  // Every message still travels between the page and the real program; the route only lets the
  // test add a device's error frame later on.
  await session.page.routeWebSocket(/\/ipc/, (ws) => {
    pageSocket = ws;
    ws.connectToServer();
  });
  await session.page.reload();
  await replaceProgram(session.page, BENCH_PROGRAM);
  await buildAndRun(session.page);
});
afterAll(async () => {
  await session?.close();
});

test("a switch in the simulation panel lights the output lamp and gives the input back", async () => {
  const { page } = session;
  await selectTab(page, "Simulation");
  const xSwitch = page.getByRole("switch", { name: "X0" });
  const lamp = page.locator('.sim-lamp[data-name="Y0"]');
  await expect(xSwitch.getAttribute("title")).resolves.toBe("Click to force toggle");
  await expect(lamp.getAttribute("class")).resolves.not.toContain("on");
  await expect(page.getByText("Internal Variables").count()).resolves.toBe(1);

  await xSwitch.click();
  await expect.poll(() => lamp.getAttribute("class")).toContain("on");
  await expect(xSwitch.getAttribute("title")).resolves.toBe("Forced — click to unforce");
  await expect(page.getByRole("button", { name: "Reset All (1)" }).count()).resolves.toBe(1);
  await session.shot("run-panels-simulation-forced");
  await page.getByRole("button", { name: "Toggle theme" }).click();
  await session.shot("run-panels-simulation-light");
  await page.getByRole("button", { name: "Toggle theme" }).click();

  await xSwitch.click();
  await expect.poll(() => lamp.getAttribute("class")).not.toContain("on");
  await expect(page.getByRole("button", { name: /^Reset All/ }).count()).resolves.toBe(0);
});

test("the timing graph draws the run's cycles on a scale of their own, not the watchdog's", async () => {
  const { page } = session;
  await selectTab(page, "Timing");
  const curve = page.locator("path.chart-curve");
  await curve.waitFor({ state: "attached" });
  await expect
    .poll(async () => ((await curve.getAttribute("d")) ?? "").split(" L").length)
    .toBeGreaterThan(5);
  // Cycles of this program are far below the 1000 ms watchdog: the scale follows the cycles, so
  // the curve rises well off the baseline (y 140), and the watchdog line, which does not fit,
  // is left out.
  const highest = async () => Math.min(...((await curve.getAttribute("d")) ?? "").split(/[ML]/).filter(Boolean).map((p) => Number(p.split(",")[1])));
  await expect.poll(highest).toBeLessThan(100);
  await expect(page.locator(".chart-watchdog-label").count()).resolves.toBe(0);
  await expect(page.locator(".cycle-graph-stats").textContent()).resolves.toMatch(/Cycles:.*Last:.*Avg:.*Max:/);

  const hover = page.locator("rect.chart-hover-area");
  const box = (await hover.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await expect.poll(() => page.locator(".chart-tooltip-text").textContent()).toMatch(/^#\d+ — \d+\.\d\dms$/);
  await session.shot("run-panels-timing");
  await page.mouse.move(0, 0);
  await expect.poll(() => page.locator(".chart-tooltip-text").count()).toBe(0);
});

test("the histogram counts the run's cycles into twelve bins", async () => {
  const { page } = session;
  await selectTab(page, "Histogram");
  await expect.poll(() => page.locator("rect.chart-bar").count()).toBe(12);
  const stats = page.locator(".cycle-graph-stats");
  await expect(stats.textContent()).resolves.toMatch(/Min:.*Avg:.*P50:.*P95:.*P99:.*Max:/);
  const tallest = await page
    .locator("rect.chart-bar")
    .evaluateAll((bars) => Math.max(...bars.map((b) => Number(b.getAttribute("height")))));
  expect(tallest).toBeCloseTo(128, 5);
  await session.shot("run-panels-histogram");
});

test("after a device error frame the panels keep the statistics and show ERROR", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Stop", exact: true }).first().click();
  await page.locator(".run-state.stopped").waitFor();
  // The scan task reports its own end one tick after the stop; the device frame comes later.
  await page.waitForTimeout(300);
  const cycles = await page.locator(".run-panel .run-mono").textContent();
  expect(Number(cycles)).toBeGreaterThan(0);

  pageSocket!.send(
    JSON.stringify({ event: "runtime-state", payload: { state: "error", error_message: "watchdog expired" } }),
  );
  await page.locator(".run-state.error").waitFor();
  await expect(page.locator(".run-state").textContent()).resolves.toBe("ERROR");
  await expect(page.locator(".run-panel .run-mono").textContent()).resolves.toBe(cycles);
  await expect(page.locator(".scan-cycle-input").first().isEnabled()).resolves.toBe(true);
  await selectTab(page, "Timing");
  await expect(page.locator(".cycle-graph-stats").textContent()).resolves.toMatch(/Cycles:/);
  await selectTab(page, "Histogram");
  await page.locator(".cycle-graph-svg").waitFor();
  await selectTab(page, "Simulation");
  await page.locator(".sim-columns").waitFor();
  await session.shot("run-panels-device-error");
});
