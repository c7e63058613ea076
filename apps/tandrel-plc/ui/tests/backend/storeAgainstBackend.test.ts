// The store driven through the real transport against a real `tandrel-plc --serve`.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { programPath, startApp, type RunningApp } from "../../browser-tests/harness";
import { invoke, ipcUrl, setTransport } from "../../src/bridge";
import { Transport } from "../../src/bridge/transport";
import { createAppStore, pageDeps } from "../../src/store";
import { NodeWebSocket } from "./nodeWebSocket";

function waitFor(condition: () => boolean, what: string, ms = 10_000): Promise<void> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (condition()) return resolve();
      if (Date.now() - started > ms) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 10);
    };
    poll();
  });
}

async function waitForBackend(condition: () => Promise<boolean>, what: string): Promise<void> {
  const started = Date.now();
  while (!(await condition())) {
    if (Date.now() - started > 10_000) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

describe.skipIf(!existsSync(programPath))("the store against the real backend", () => {
  let app: RunningApp;
  let transport: Transport;

  beforeAll(async () => {
    app = await startApp();
    const page = new URL(app.url);
    transport = new Transport({
      url: ipcUrl(page, page.searchParams.get("token") ?? ""),
      socketFactory: (url) => new NodeWebSocket(url),
    });
    setTransport(transport);
  }, 30_000);

  afterAll(async () => {
    transport?.close();
    setTransport(null);
    await app?.stop();
  });

  function pageStore() {
    const app = createAppStore(pageDeps);
    app.subscribe();
    return app.store;
  }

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
    await waitForBackend(async () => (await invoke("get_breakpoints")).length === 0, "the breakpoint cleared");
    await store.getState().plcStop();
  }, 30_000);
});
