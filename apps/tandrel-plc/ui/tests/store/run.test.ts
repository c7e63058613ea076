import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeStore, settle } from "./fakeBackend";

const stats = (n: number) => ({
  state: "running", cycle_count: n, last_cycle_ms: 0.5, avg_cycle_ms: 0.25, max_cycle_ms: 9, error_message: null, cycle_history: [0.5, 0.25],
});

describe("local run", () => {
  it("runs with the cycle settings as whole numbers and stops clearing simulation inputs", async () => {
    const fake = makeFakeStore();
    fake.state().setScanCycle(20);
    await fake.state().plcRun();
    expect(fake.callsOf("plc_run")[0].args).toEqual({ config: { scan_cycle_ms: 20, max_cycle_ms: 1000 } });
    expect(fake.state().runtimeState).toBe("running");
    await fake.state().toggleSimulationInput("start");
    await fake.state().plcStop();
    expect(fake.state().runtimeState).toBe("stopped");
    expect(fake.state().simulationInputs).toEqual({});
  });

  it("sets the error state and logs when the run fails", async () => {
    const fake = makeFakeStore({ plc_run: () => Promise.reject("No compiled program") });
    await fake.state().plcRun();
    expect(fake.state().runtimeState).toBe("error");
    expect(fake.logText()).toEqual(["Runtime error: No compiled program"]);
  });

  it("hands the breakpoints to every new runtime and to the runtime on each change", async () => {
    const fake = makeFakeStore();
    fake.state().addBreakpoint(8);
    fake.state().addBreakpoint(3);
    await settle();
    expect(fake.calls).toEqual([]);
    await fake.state().plcRun();
    expect(fake.callsOf("set_breakpoint").map((c) => c.args.line)).toEqual([3, 8]);
    fake.calls.length = 0;
    fake.state().addBreakpoint(11);
    await settle();
    expect(fake.calls.map((c) => [c.name, c.args.line])).toEqual([["set_breakpoint", 11]]);
    fake.calls.length = 0;
    fake.state().removeBreakpoint(8);
    await settle();
    expect(fake.calls.map((c) => [c.name, c.args.line])).toEqual([["clear_breakpoint", 8]]);
  });

  it("brings the breakpoints of the runtime a single scan runs to the list", async () => {
    // A single scan of a newer build keeps the old runtime's breakpoints where their lines have code.
    const fake = makeFakeStore({ get_breakpoints: () => Promise.resolve([3, 5]) });
    fake.state().addBreakpoint(3);
    fake.state().addBreakpoint(11);
    await fake.state().plcStep();
    expect(fake.calls.map((c) => [c.name, c.args?.line])).toEqual([
      ["plc_step", undefined], ["get_breakpoints", undefined], ["clear_breakpoint", 5], ["set_breakpoint", 11],
    ]);
  });

  it("shows a paused line only while the runtime is paused", async () => {
    const fake = makeFakeStore();
    fake.state().setCurrentExecutionLine(8);
    fake.state().setDebugState("paused");
    fake.emit("runtime-state", { state: "paused", cycle_count: 3 });
    expect([fake.state().debugState, fake.state().currentExecutionLine]).toEqual(["paused", 8]);
    fake.emit("runtime-state", { state: "running", cycle_count: 4 });
    expect([fake.state().debugState, fake.state().currentExecutionLine]).toEqual(["stopped", null]);
    fake.state().setCurrentExecutionLine(8);
    fake.state().setDebugState("paused");
    await fake.state().plcStop();
    expect([fake.state().debugState, fake.state().currentExecutionLine]).toEqual(["stopped", null]);
  });

  it("sends remote breakpoints without waiting when connected in remote mode", async () => {
    const fake = makeFakeStore({ set_remote_breakpoint: () => Promise.reject("Not connected to target") });
    fake.state().setTargetIp("10.0.0.5");
    await fake.state().targetConnect();
    fake.state().addBreakpoint(4);
    expect(fake.state().breakpoints).toEqual([4]);
    await settle();
    expect(fake.callsOf("set_breakpoint")).toEqual([]);
    expect(fake.logText().at(-1)).toBe("Remote breakpoint set failed: Not connected to target");
  });
});

describe("runtime-state events", () => {
  it("takes the statistics but never the watchdog setting", () => {
    const fake = makeFakeStore();
    fake.emit("runtime-state", stats(7));
    expect(fake.state()).toMatchObject({ runtimeState: "running", cycleCount: 7, lastCycleMs: 0.5, avgCycleMs: 0.25, cycleHistory: [0.5, 0.25], maxCycleMs: 1000 });
  });

  it("keeps the previous statistics after a device error frame and logs its message", () => {
    const fake = makeFakeStore();
    fake.emit("runtime-state", stats(7));
    fake.emit("runtime-state", { state: "error", error_message: "Watchdog" });
    expect(fake.state()).toMatchObject({ runtimeState: "error", cycleCount: 7, cycleHistory: [0.5, 0.25] });
    expect(fake.logText()).toEqual(["Runtime error: Watchdog"]);
  });

  it("empties the simulation inputs on stopped", async () => {
    const fake = makeFakeStore();
    await fake.state().toggleSimulationInput("a");
    fake.emit("runtime-state", { ...stats(1), state: "stopped", cycle_history: undefined });
    expect(fake.state().simulationInputs).toEqual({});
    expect(fake.state().cycleHistory).toEqual([]);
  });
});

describe("watch traffic", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("applies at most one update per frame, the latest", () => {
    const fake = makeFakeStore();
    const updates: unknown[] = [];
    fake.store.subscribe((s, prev) => {
      if (s.watchedVariables !== prev.watchedVariables) updates.push(s.watchedVariables);
    });
    for (let i = 0; i < 1000; i++) fake.emit("watch-update", [{ name: "counter", value: i, display_value: String(i), type_name: "INT", quality: "good" }]);
    expect(updates).toHaveLength(0);
    vi.advanceTimersByTime(16);
    expect(updates).toHaveLength(1);
    expect(fake.state().watchedVariables[0].value).toBe(999);
    fake.emit("watch-update", []);
    vi.advanceTimersByTime(16);
    expect(fake.state().watchedVariables).toEqual([]);
  });

  it("shows a name that a unit shares with the program once", () => {
    const fake = makeFakeStore();
    const entry = (name: string, value: number) => ({ name, value, display_value: String(value), type_name: "INT", quality: "good" });
    fake.emit("watch-update", [entry("x", 1), entry("raw", 2), entry("x", 1), entry("y", 3)]);
    vi.advanceTimersByTime(16);
    expect(fake.state().watchedVariables).toEqual([entry("x", 1), entry("raw", 2), entry("y", 3)]);
  });
});
