// The store driven through the real transport against a real `tandrel-plc --serve`.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke } from "../../src/bridge";
import { openBackendSession, pageStore, programBuilt, waitFor, type BackendSession } from "./backendSession";

describe.skipIf(!programBuilt)("the store against the real backend", () => {
  let session: BackendSession;

  beforeAll(async () => {
    session = await openBackendSession();
  }, 30_000);

  afterAll(async () => {
    await session?.close();
  });

  it("compiles, runs, receives watch updates and stops", async () => {
    const store = pageStore();
    expect(await store.getState().compile()).toBe(true);
    expect(store.getState().compiledVariables.map((v) => v.name)).toEqual(["counter", "enable"]);
    store.getState().addWatch("counter");
    await store.getState().plcRun();
    expect(store.getState().runtimeState).toBe("running");
    await waitFor(() => store.getState().cycleCount > 3, "cycles");
    await waitFor(() => store.getState().watchedVariables.some((w) => w.name === "counter" && w.type_name === "INT"), "a watch update");
    await store.getState().plcStop();
    expect(store.getState().runtimeState).toBe("stopped");
    expect(store.getState().log.map((e) => e.message)).toEqual(["Compiled successfully (1 POU, 2 vars)"]);
  }, 30_000);

  it("hands back the backend's error text unchanged", async () => {
    await expect(invoke("set_breakpoint", {} as { line: number })).rejects.toBe(
      "invalid args `line` for command `set_breakpoint`: command set_breakpoint missing required key line",
    );
    await expect(invoke("compile_source", { source: "", fileName: "x" }).then(() => "answered")).resolves.toBe("answered");
  });

  it("forces by the watched type and reaches the local runtime's breakpoints", async () => {
    const store = pageStore();
    await store.getState().compile();
    // Line 7 opens the first IF: the compiler maps instructions to it.
    store.getState().addBreakpoint(7);
    await store.getState().plcRun();
    expect(await invoke("get_breakpoints")).toEqual([7]);
    await waitFor(() => store.getState().watchedVariables.some((w) => w.name === "enable"), "the enable variable");
    expect(await store.getState().forceVariable("enable", "0")).toBe(true);
    await waitFor(() => store.getState().watchedVariables.some((w) => w.name === "enable" && w.quality === "forced" && w.display_value === "FALSE"), "a forced FALSE");
    expect(await store.getState().unforceVariable("enable")).toBe(true);
    store.getState().removeBreakpoint(7);
    await waitFor(async () => (await invoke("get_breakpoints")).length === 0, "the breakpoint cleared");
    await store.getState().plcStop();
  }, 30_000);
});
