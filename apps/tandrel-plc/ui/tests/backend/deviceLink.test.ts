// Connecting, deploying and losing a device link through the store, against the real backend
// and the device emulator of the backend's tests.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startDeviceEmulator, type DeviceEmulator } from "../../browser-tests/peers/deviceEmulator";
import { openBackendSession, pageStore, programBuilt, waitFor, type BackendSession } from "./backendSession";

describe.skipIf(!programBuilt)("a device link through the store", () => {
  let session: BackendSession;
  let device: DeviceEmulator;

  beforeAll(async () => {
    [session, device] = await Promise.all([openBackendSession(), startDeviceEmulator()]);
  }, 180_000);

  afterAll(async () => {
    await device?.stop();
    await session?.close();
  });

  it("deploys, connects, and stays disconnected after the user disconnects", async () => {
    const store = pageStore();
    const log = () => store.getState().log.map((e) => e.message);
    store.getState().setTargetIp(device.address);
    await store.getState().targetDeploy();
    expect(log().at(-1)).toMatch(new RegExp(`^Deployed \\d+ bytes to ${device.address}$`));
    await store.getState().targetConnect();
    expect(store.getState()).toMatchObject({ targetConnected: true, executionMode: "remote" });
    await store.getState().targetDisconnect();
    // The closed link still reports its end (before or after the reply); a reconnect would start
    // right then.
    await waitFor(() => log().includes("Target device disconnected"), "the end of the link");
    expect(store.getState()).toMatchObject({ targetConnected: false, executionMode: "local" });
    expect(log().slice(-3).sort()).toEqual(
      [`Connected to target ${device.address}`, "Disconnected from target", "Target device disconnected"].sort(),
    );
  }, 30_000);

  it("tries three reconnects when the device goes away, then falls back to local", async () => {
    const store = pageStore();
    const log = () => store.getState().log.map((e) => e.message);
    store.getState().setTargetIp(device.address);
    await store.getState().targetConnect();
    await device.stop();
    await waitFor(() => log().includes(`Auto-reconnect to ${device.address} failed after 3 attempts`), "the reconnects", 15_000);
    expect(log().slice(1)).toEqual([
      "Target device disconnected",
      `Attempting to reconnect to ${device.address}...`,
      "Reconnect attempt 1 failed",
      "Reconnect attempt 2 failed",
      "Reconnect attempt 3 failed",
      `Auto-reconnect to ${device.address} failed after 3 attempts`,
    ]);
    expect(store.getState().executionMode).toBe("local");
  }, 30_000);
});
