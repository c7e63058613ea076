// The runtime panel against a connected device. No device runtime runs here: the test answers the
// page's device commands itself, and everything else still goes to the real program.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { WebSocketRoute } from "playwright-core";
import { openSession, type Session } from "./harness";
import { selectTab } from "./run-panels-session";

const DEVICE_COMMANDS = new Set(["target_connect", "target_start", "target_stop", "target_step"]);

let session: Session;
let pageSocket: WebSocketRoute | undefined;
const deviceCalls: { cmd: string; args: unknown }[] = [];

function deviceEvent(event: string, payload: unknown) {
  pageSocket!.send(JSON.stringify({ event, payload }));
}

beforeAll(async () => {
  session = await openSession({ width: 1400, height: 900 });
  await session.page.routeWebSocket(/\/ipc/, (ws) => {
    pageSocket = ws;
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      const request = JSON.parse(String(message)) as { id: number; cmd: string; args: unknown };
      if (!DEVICE_COMMANDS.has(request.cmd)) return server.send(message);
      deviceCalls.push({ cmd: request.cmd, args: request.args });
      ws.send(JSON.stringify({ id: request.id, ok: null }));
    });
    server.onMessage((message) => ws.send(message));
  });
  await session.page.reload();
});
afterAll(async () => {
  await session?.close();
});

test("connected to a device, the runtime panel runs, stops and steps it", async () => {
  const { page } = session;
  await selectTab(page, "Target");
  await page.getByLabel("Target address").fill("10.0.0.7");
  await page.getByRole("button", { name: "Connect", exact: true }).click();
  await selectTab(page, "Watch");
  const panel = page.locator(".run-panel");
  await expect(page.locator(".watch-empty").textContent()).resolves.toBe(
    "Deploy & run program to see live variables",
  );

  await panel.getByRole("button", { name: "Run", exact: true }).click();
  await expect.poll(() => deviceCalls.at(-1)).toEqual({ cmd: "target_start", args: { cycleMs: 10 } });

  deviceEvent("runtime-state", {
    state: "running",
    cycle_count: 1234,
    last_cycle_ms: 0.42,
    avg_cycle_ms: 0.4,
    max_cycle_ms: 0.9,
    error_message: null,
    cycle_history: [0.3, 0.4, 0.9, 1200, 0.42],
  });
  deviceEvent("watch-update", [
    { name: "led", value: true, display_value: "TRUE", type_name: "BOOL", quality: "forced" },
    { name: "level", value: 17, display_value: "17", type_name: "INT", quality: "bad" },
  ]);
  await expect.poll(() => panel.locator(".run-state").textContent()).toBe("RUNNING");
  await expect(panel.locator(".run-times").textContent()).resolves.toBe("Last: 0.42ms | Avg: 0.40ms");
  await expect(page.locator(".cycle-bar").count()).resolves.toBe(5);
  await expect(page.locator(".cycle-bar.danger").getAttribute("title")).resolves.toBe("1200.00ms");
  await expect(page.locator(".cycle-bar").last().getAttribute("class")).resolves.toContain("newest");
  await expect(page.locator(".watch-value.bad").textContent()).resolves.toBe("17");
  await session.shot("run-panels-remote");

  await panel.getByRole("button", { name: "Step", exact: true }).click();
  await expect.poll(() => deviceCalls.at(-1)?.cmd).toBe("target_step");
  await panel.getByRole("button", { name: "Stop", exact: true }).click();
  await expect.poll(() => deviceCalls.at(-1)?.cmd).toBe("target_stop");
});

test("a device's error frame keeps the figures and marks the longest cycle", async () => {
  const { page } = session;
  deviceEvent("runtime-state", { state: "error", error_message: "watchdog expired" });
  await expect.poll(() => page.locator(".run-state").textContent()).toBe("ERROR");
  await expect(page.locator(".run-panel .run-mono").textContent()).resolves.toBe("1234");
  await selectTab(page, "Histogram");
  // P99 of 0.3, 0.4, 0.42, 0.9, 1200 lies at rank 3.96: 0.9 + 1199.1 × 0.96.
  await expect(page.locator(".cycle-graph-stats .danger").allTextContents()).resolves.toEqual([
    "1152.04ms",
    "1200.00ms",
  ]);
  await expect(page.locator(".cycle-graph-stats .low").textContent()).resolves.toBe("0.30ms");
  await selectTab(page, "Timing");
  await expect(page.locator(".chart-watchdog-label").textContent()).resolves.toBe("watchdog 1000ms");
  await session.shot("run-panels-remote-error");
});
