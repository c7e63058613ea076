import { describe, expect, it } from "vitest";
import { makeFakeStore } from "./fakeBackend";

describe("undo history", () => {
  it("keeps fifty steps of fifty-one and empties redo on a new change", () => {
    const { state } = makeFakeStore();
    for (let ms = 1; ms <= 51; ms++) state().setScanCycle(ms);
    let undone = 0;
    while (state().canUndo) {
      state().undo();
      undone++;
    }
    expect(undone).toBe(50);
    expect(state().scanCycleMs).toBe(1);
    expect(state().canRedo).toBe(true);
    state().redo();
    expect(state().scanCycleMs).toBe(2);
    state().setMaxCycle(500);
    expect(state().canRedo).toBe(false);
    state().redo();
    expect(state().scanCycleMs).toBe(2);
  });

  it("snapshots deep copies and restores all five settings", () => {
    const { state } = makeFakeStore();
    state().addIoMapping({ variable: "a", direction: "output", address: "1", driver_id: "gpio", protocol_address: "GPIO1" });
    state().addWatch("counter");
    state().addBreakpoint(8);
    state().updateIoMapping(0, { variable: "a", direction: "input", address: "2", driver_id: "gpio", protocol_address: "GPIO2" });
    state().undo();
    expect(state().ioMappings[0].address).toBe("1");
    state().undo();
    expect(state().breakpoints).toEqual([]);
    state().undo();
    expect(state().watchedVariables).toEqual([]);
    state().redo();
    expect(state().watchedVariables.map((w) => w.name)).toEqual(["counter"]);
  });

  it("records nothing for changes that change nothing", () => {
    const { state } = makeFakeStore();
    state().addWatch("x");
    state().undo();
    state().addWatch("x");
    state().addWatch("x");
    state().undo();
    expect(state().canUndo).toBe(false);
  });
});
