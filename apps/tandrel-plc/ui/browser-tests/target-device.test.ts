import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";
import { startDeviceEmulator, type DeviceEmulator } from "./peers/deviceEmulator";
import { startScadaServer } from "./peers/scadaServer";
import { startSilentListener } from "./peers/silentListener";

let session: Session;
let device: DeviceEmulator;
beforeAll(async () => {
  [session, device] = await Promise.all([openSession({ height: 900 }), startDeviceEmulator()]);
}, 120_000);
afterAll(async () => {
  await Promise.all([session?.close(), device?.stop()]);
});

const target = () => session.page.getByRole("region", { name: "Target Device" });
const button = (name: string) => target().getByRole("button", { name, exact: true });
const enabled = (name: string) => button(name).isEnabled();

test("a fresh target panel offers the presets and nothing to connect, deploy or register", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Runtime Log", exact: true }).click();
  await page.getByRole("tab", { name: "Target", exact: true }).click();
  await expect(button("192.168.0.100").count()).resolves.toBe(1);
  await expect(enabled("Connect")).resolves.toBe(false);
  await target().getByLabel("Target address").fill("   ");
  await expect(enabled("Connect")).resolves.toBe(false);
  await expect(enabled("Build & Deploy")).resolves.toBe(false);
  await expect(enabled("Register in SCADA")).resolves.toBe(false);
  await button("10.0.0.1").click();
  await expect(target().getByLabel("Target address").inputValue()).resolves.toBe("10.0.0.1");
});

test("a runtime service over gRPC can be deployed to without a device link", async () => {
  await button("Linux (gRPC)").click();
  await button("Remote").click();
  await expect.poll(() => enabled("Build & Deploy")).toBe(true);
  await button("Local").click();
  await expect.poll(() => enabled("Build & Deploy")).toBe(false);
  await button("ESP32 (WS)").click();
  await button("Remote").click();
  await expect.poll(() => enabled("Build & Deploy")).toBe(false);
  await button("Local").click();
});

test("a connect in progress keeps the button busy across a tab change", async () => {
  const { page } = session;
  const silent = await startSilentListener();
  try {
    await target().getByLabel("Target address").fill(`127.0.0.1:${silent.port}`);
    await button("Connect").click();
    await expect.poll(() => button("Connecting...").count()).toBe(1);
    await page.getByRole("tab", { name: "Watch", exact: true }).click();
    await page.getByRole("tab", { name: "Target", exact: true }).click();
    await expect(button("Connecting...").isDisabled()).resolves.toBe(true);
  } finally {
    await silent.drop();
  }
  await expect.poll(() => button("Connect").count(), { timeout: 15_000 }).toBe(1);
  await expect.poll(() => page.getByText(/^\[system\] Connection failed: /).count()).toBe(1);
  // The panel says it too, under the button the user pressed.
  await expect.poll(() => target().getByRole("alert").textContent()).toMatch(/^Connection failed: /);
  await session.shot("target-connect-failed");
});

test("connects to a device, deploys the program and shows its values streaming", async () => {
  const { page } = session;
  await target().getByLabel("Target address").fill(device.address);
  await button("Connect").click();
  await expect.poll(() => button("Disconnect").count()).toBe(1);
  await expect(target().getByLabel("Target address").isDisabled()).resolves.toBe(true);
  await expect(button("Scan Network").isDisabled()).resolves.toBe(true);
  await expect(button("192.168.0.100").count()).resolves.toBe(0);
  await expect(button("Remote").getAttribute("class")).resolves.toContain("active");
  await expect(target().getByText(`Device: ESP32-${device.address} | Transport: websocket`).count()).resolves.toBe(1);

  await button("Build & Deploy").click();
  await expect.poll(() => page.getByText(new RegExp(`^\\[system\\] Deployed \\d+ bytes to ${device.address}$`)).count(), {
    timeout: 15_000,
  }).toBe(1);
  await expect(enabled("Build & Deploy")).resolves.toBe(true);

  // Local mode keeps the link but allows no deployment.
  await button("Local").click();
  await expect.poll(() => enabled("Build & Deploy")).toBe(false);
  await expect(button("Disconnect").count()).resolves.toBe(1);
  await button("Remote").click();
  await session.shot("target-device-deployed");

  await page.getByRole("button", { name: "Run", exact: true }).click();
  await page.getByRole("tab", { name: "Watch", exact: true }).click();
  const watch = page.getByRole("region", { name: "Watch Table" });
  await expect.poll(() => watch.getByText("speed").count(), { timeout: 10_000 }).toBeGreaterThan(0);
  await expect.poll(() => watch.textContent()).toContain("7");
  const runtime = page.getByRole("region", { name: "Runtime" });
  const cycles = async () => Number(/Cycles:\s*(\d+)/.exec((await runtime.textContent()) ?? "")?.[1] ?? -1);
  const seen = await cycles();
  await expect.poll(cycles).toBeGreaterThan(seen);
  await session.shot("target-device-streaming");

  await page.getByRole("tab", { name: "Target", exact: true }).click();
  const scada = await startScadaServer();
  try {
    await target().getByLabel("SCADA address").fill(`  ${scada.url}  `);
    await button("Register in SCADA").click();
    const request = await scada.nextRequest();
    expect(request.path).toBe("/reply/201/object/api/v1/tandrel-plc/devices");
    expect(JSON.parse(request.body)).toEqual({
      interval_ms: 1000,
      name: `ESP32-${device.address}`,
      transport: "websocket",
      url: `ws://${device.address}/ws/plc`,
    });
    await expect.poll(() => page.getByText(/^\[system\] Registered in SCADA: /).count()).toBe(1);
  } finally {
    await scada.stop();
  }

  await button("Disconnect").click();
  await expect.poll(() => button("Connect").count()).toBe(1);
  await expect(button("Local").getAttribute("class")).resolves.toContain("active");
});
