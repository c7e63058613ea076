import { describe, expect, test } from "vitest";
import { createBusyFlag, linkFailureSince } from "../../src/views/panels/target/connectBusy";
import {
  connectDisabled,
  deployEnabled,
  discoveredLabel,
  scadaDeviceLine,
  scadaEnabled,
  showDiscovered,
  showPresets,
  type TargetView,
} from "../../src/views/panels/target/targetRules";

const idle: TargetView = {
  executionMode: "local",
  targetKind: "websocket",
  targetIp: "",
  targetConnected: false,
  targetDeploying: false,
  discoveredTargets: [],
  scanningTargets: false,
  scadaUrl: "http://127.0.0.1:3000",
};
const connected: TargetView = {
  ...idle,
  executionMode: "remote",
  targetIp: " 10.0.0.7 ",
  targetConnected: true,
};

describe("target panel rules", () => {
  test("an address of blanks leaves Connect disabled, as does a running connect", () => {
    expect(connectDisabled({ ...idle, targetIp: "   " }, false)).toBe(true);
    expect(connectDisabled({ ...idle, targetIp: "10.0.0.1" }, false)).toBe(false);
    expect(connectDisabled({ ...idle, targetIp: "10.0.0.1" }, true)).toBe(true);
  });

  test("a device name is cut at its first dot; a name without one stays whole", () => {
    expect(discoveredLabel({ name: "Line A._tandrel-runtime._tcp.local.", ip: "10.0.0.2" })).toBe(
      "Line A (10.0.0.2)",
    );
    expect(discoveredLabel({ name: "press", ip: "10.0.0.3" })).toBe("press (10.0.0.3)");
  });

  test.each<[string, Partial<TargetView>, boolean, boolean]>([
    ["idle", {}, false, true],
    ["scanning with nothing found", { scanningTargets: true }, false, false],
    ["found", { discoveredTargets: [{ name: "a", ip: "1" }] }, true, false],
    ["connected", { discoveredTargets: [{ name: "a", ip: "1" }], targetConnected: true }, false, false],
  ])("%s: found list %s, presets %s", (_, patch, found, presets) => {
    expect(showDiscovered({ ...idle, ...patch })).toBe(found);
    expect(showPresets({ ...idle, ...patch })).toBe(presets);
  });

  test.each<[string, Partial<TargetView>, boolean]>([
    ["a connected device in remote mode", {}, true],
    ["local mode", { executionMode: "local" }, false],
    ["a deployment running", { targetDeploying: true }, false],
    ["no link to a device", { targetConnected: false }, false],
    ["a gRPC runtime with an address", { targetConnected: false, targetKind: "grpc" }, true],
    ["a gRPC runtime without one", { targetConnected: false, targetKind: "grpc", targetIp: " " }, false],
  ])("Build & Deploy with %s: %s", (_, patch, enabled) => {
    expect(deployEnabled({ ...connected, ...patch })).toBe(enabled);
  });

  test("SCADA registration needs a link and an address; the device line shows it as typed", () => {
    expect(scadaEnabled({ ...idle, targetIp: "10.0.0.7" })).toBe(false);
    expect(scadaEnabled(connected)).toBe(true);
    expect(scadaEnabled({ ...connected, scadaUrl: "  " })).toBe(false);
    expect(scadaDeviceLine(connected)).toBe("Device: ESP32- 10.0.0.7  | Transport: websocket");
    expect(scadaDeviceLine({ ...connected, scadaUrl: "" })).toBeNull();
    expect(scadaDeviceLine(idle)).toBeNull();
  });
});

describe("connect busy flag", () => {
  test("a second connect while one runs is refused; the flag clears after a failure", async () => {
    const flag = createBusyFlag();
    let finish: (ok: boolean) => void = () => {};
    let runs = 0;
    const action = () => {
      runs += 1;
      return new Promise((resolve, reject) => {
        finish = (ok) => (ok ? resolve(null) : reject(new Error("refused")));
      });
    };
    const first = flag.getState().run(action);
    await flag.getState().run(action);
    expect(runs).toBe(1);
    expect(flag.getState().busy).toBe(true);
    finish(false);
    await first;
    expect(flag.getState().busy).toBe(false);
  });

  test("keeps why the last connect failed, from the log lines it added, until the next one", async () => {
    const entry = (message: string) => ({ message });
    const earlier = entry("Connection failed: old");
    const log = [earlier, entry("Deploy failed after 3 attempts: x")];
    const flag = createBusyFlag();
    await flag.getState().run(async () => log.push(entry("Connection failed: refused by 10.0.0.5")), () => linkFailureSince(log, log.at(-1)));
    expect(flag.getState().failure).toBeNull();
    const since = log.at(-1);
    await flag.getState().run(async () => log.push(entry("Connection failed: refused by 10.0.0.5")), () => linkFailureSince(log, since));
    expect(flag.getState().failure).toBe("Connection failed: refused by 10.0.0.5");
    expect(linkFailureSince([earlier], undefined)).toBe("Connection failed: old");
    await flag.getState().run(async () => {});
    expect(flag.getState().failure).toBeNull();
  });
});
