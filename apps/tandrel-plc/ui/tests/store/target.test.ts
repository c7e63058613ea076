import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CompileResult } from "../../src/bridge/records";
import { makeFakeStore, settle } from "./fakeBackend";

const compiled: CompileResult = { success: true, diagnostics: [], pou_count: 1, variable_count: 0, module: { variable_slots: [] } };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Moves fake time in steps, letting promise chains run between them.
async function advance(ms: number): Promise<void> {
  await settle();
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

function connectedStore(handlers = {}) {
  const fake = makeFakeStore({ compile_source: () => compiled, ...handlers });
  fake.state().setTargetIp(" 10.0.0.5 ");
  return fake;
}

describe("deploy", () => {
  it("retries twice after 500 ms and 1000 ms, then reports the bytes", async () => {
    let attempts = 0;
    const fake = connectedStore({
      deploy_to_target: () => (++attempts < 3 ? Promise.reject("HTTP 500") : { success: true, message: "Deployed successfully", byte_count: 412 }),
    });
    const done = fake.state().targetDeploy();
    await advance(0);
    expect(fake.callsOf("deploy_to_target")).toHaveLength(1);
    expect(fake.state().targetDeploying).toBe(true);
    await advance(499);
    expect(fake.callsOf("deploy_to_target")).toHaveLength(1);
    await advance(1);
    expect(fake.callsOf("deploy_to_target")).toHaveLength(2);
    await advance(999);
    expect(fake.callsOf("deploy_to_target")).toHaveLength(2);
    await advance(1);
    await done;
    expect(fake.callsOf("deploy_to_target")[2].args).toEqual({ ip: "10.0.0.5", ioMappings: [] });
    expect(fake.logText().slice(1)).toEqual([
      "Deploy attempt 1 failed, retrying...",
      "Deploy attempt 2 failed, retrying...",
      "Deployed 412 bytes to 10.0.0.5",
    ]);
    expect(fake.state().targetDeploying).toBe(false);
  });

  it("reports the last error after three failures, an unsuccessful answer's message included", async () => {
    const fake = connectedStore({ deploy_to_target: () => ({ success: false, message: "device busy", byte_count: null }) });
    const done = fake.state().targetDeploy();
    await advance(2000);
    await done;
    expect(fake.logText().at(-1)).toBe("Deploy failed after 3 attempts: device busy");
  });

  it("over gRPC uses port 50051 and marks the target connected only after success", async () => {
    const fake = connectedStore({ deploy_via_grpc: () => ({ success: true, message: "Deployed via gRPC", byte_count: 64 }) });
    await fake.state().setTargetKind("grpc");
    await fake.state().targetConnect();
    expect(fake.callsOf("target_connect")).toEqual([]);
    expect(fake.state().targetConnected).toBe(false);
    await fake.state().targetDeploy();
    expect(fake.callsOf("deploy_via_grpc")[0].args.addr).toBe("http://10.0.0.5:50051");
    expect(fake.state().targetConnected).toBe(true);
    await fake.state().plcRun();
    expect(fake.callsOf("grpc_start")[0].args).toEqual({ addr: "http://10.0.0.5:50051", cycleMs: 10 });
    expect(fake.callsOf("set_target_kind")[0].args).toEqual({ kind: "Grpc" });
  });
});

describe("SCADA registration", () => {
  it("retries after 1 s and 2 s with the device's registration", async () => {
    let attempts = 0;
    const fake = connectedStore({ register_scada_device: () => (++attempts < 3 ? Promise.reject("refused") : { id: 7 }) });
    await fake.state().targetConnect();
    const done = fake.state().connectScada();
    await advance(999);
    expect(fake.callsOf("register_scada_device")).toHaveLength(1);
    await advance(1);
    expect(fake.callsOf("register_scada_device")).toHaveLength(2);
    await advance(2000);
    await done;
    expect(fake.callsOf("register_scada_device")[0].args.registration).toEqual({
      scada_url: "http://localhost:3000", device_name: "ESP32-10.0.0.5", device_url: "ws://10.0.0.5/ws/plc", transport: "websocket", interval_ms: 1000,
    });
    expect(fake.logText().slice(-1)).toEqual(['Registered in SCADA: {"id":7}']);
  });
});

describe("a lost device link", () => {
  it("reconnects after 1 s, 2 s and 3 s and then falls back to local mode", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    fake.handlers.target_connect = () => Promise.reject("refused");
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    expect(fake.state()).toMatchObject({ targetConnected: false, runtimeState: "stopped", executionMode: "remote" });
    await advance(999);
    expect(fake.callsOf("target_connect")).toHaveLength(1);
    await advance(1);
    expect(fake.callsOf("target_connect")).toHaveLength(2);
    await advance(2000);
    expect(fake.callsOf("target_connect")).toHaveLength(3);
    await advance(3000);
    expect(fake.logText().slice(1)).toEqual([
      "Target device disconnected",
      "Attempting to reconnect to 10.0.0.5...",
      "Reconnect attempt 1 failed",
      "Reconnect attempt 2 failed",
      "Reconnect attempt 3 failed",
      "Auto-reconnect to 10.0.0.5 failed after 3 attempts",
    ]);
    expect(fake.state().executionMode).toBe("local");
  });

  it("succeeds on a later attempt", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    fake.handlers.target_connect = () => Promise.reject("refused");
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    await advance(1000);
    fake.handlers.target_connect = () => null;
    await advance(2000);
    expect(fake.state().targetConnected).toBe(true);
    expect(fake.logText().at(-1)).toBe("Reconnected to 10.0.0.5 (attempt 2)");
  });

  it("is not reconnected after a disconnect the user asked for, even when the event comes first", async () => {
    const fake = connectedStore({
      target_disconnect: () => {
        fake.emit("target-disconnected", { ip: "10.0.0.5" });
        return null;
      },
    });
    await fake.state().targetConnect();
    fake.emit("runtime-state", { state: "running", cycle_count: 3, last_cycle_ms: 1, avg_cycle_ms: 1 });
    await fake.state().targetDisconnect();
    await advance(10_000);
    expect(fake.callsOf("target_connect")).toHaveLength(1);
    // The remote run it showed has ended with the link.
    expect(fake.state()).toMatchObject({ targetConnected: false, executionMode: "local", runtimeState: "stopped" });
    expect(fake.logText().slice(-2)).toEqual(["Target device disconnected", "Disconnected from target"]);
  });

  it("ends the remote run on show when the user's disconnect is reported after its answer", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    fake.emit("runtime-state", { state: "running", cycle_count: 3, last_cycle_ms: 1, avg_cycle_ms: 1 });
    await fake.state().targetDisconnect();
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    await advance(10_000);
    expect(fake.callsOf("target_connect")).toHaveLength(1);
    expect(fake.state()).toMatchObject({ targetConnected: false, executionMode: "local", runtimeState: "stopped" });
    expect(fake.logText().at(-1)).toBe("Target device disconnected");
  });

  it("ignores the end of a link the user replaced", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    fake.state().setTargetIp("10.0.0.6");
    await fake.state().targetConnect();
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    await advance(10_000);
    expect(fake.callsOf("target_connect")).toHaveLength(2);
    expect(fake.state().targetConnected).toBe(true);
    // The link that is current still counts when it drops.
    fake.emit("target-disconnected", { ip: "10.0.0.6" });
    expect(fake.state().targetConnected).toBe(false);
  });

  it("still reconnects a link opened after a disconnect whose end was never reported", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    await fake.state().targetDisconnect();
    await fake.state().targetConnect();
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    expect(fake.logText().at(-1)).toBe("Attempting to reconnect to 10.0.0.5...");
    await advance(1000);
    expect(fake.state().targetConnected).toBe(true);
  });

  it("stops reconnecting when the user disconnects meanwhile", async () => {
    const fake = connectedStore();
    await fake.state().targetConnect();
    fake.emit("target-disconnected", { ip: "10.0.0.5" });
    await fake.state().targetDisconnect();
    await advance(10_000);
    expect(fake.callsOf("target_connect")).toHaveLength(1);
  });
});

describe("mode switches", () => {
  it("stops a local run when switching to remote, ignoring a failure", async () => {
    const fake = makeFakeStore({ plc_stop: () => Promise.reject("x") });
    await fake.state().plcRun();
    await fake.state().setExecutionMode("remote");
    expect(fake.state()).toMatchObject({ runtimeState: "stopped", executionMode: "remote" });
    expect(fake.logText()).toEqual([]);
  });

  it("discovery logs the count and empties the list on failure", async () => {
    const fake = makeFakeStore({ scan_mdns_targets: () => [{ name: "a._tandrel-runtime._tcp.local.", ip: "10.0.0.9", port: 80 }] });
    await fake.state().scanTargets();
    expect(fake.logText()).toEqual(["Found 1 device(s) on network"]);
    fake.handlers.scan_mdns_targets = () => Promise.reject("mDNS init failed: x");
    await fake.state().scanTargets();
    expect(fake.state()).toMatchObject({ discoveredTargets: [], scanningTargets: false });
    expect(fake.logText().at(-1)).toBe("mDNS scan failed: mDNS init failed: x");
  });
});
