import { describe, expect, it } from "vitest";
import { defaultProgram } from "../../src/store/defaults";
import { makeFakeStore } from "./fakeBackend";

describe("a new store", () => {
  it("shows one Main.st tab with the default program and the run defaults", () => {
    const { state } = makeFakeStore();
    const s = state();
    expect(s.openFiles.map(({ name, path, content, modified }) => ({ name, path, content, modified }))).toEqual([
      { name: "Main.st", path: "Main.st", content: defaultProgram, modified: false },
    ]);
    expect(defaultProgram.split("\n")).toHaveLength(14);
    expect(defaultProgram.endsWith("END_PROGRAM")).toBe(true);
    expect(s.runtimeState).toBe("stopped");
    expect(s.scanCycleMs).toBe(10);
    expect(s.maxCycleMs).toBe(1000);
    expect(s.ollamaEndpoint).toBe("localhost:11434");
    expect(s.scadaUrl).toBe("http://localhost:3000");
  });

  it("holds 49 fields and 74 actions", () => {
    const { state } = makeFakeStore();
    const members = Object.entries(state());
    expect(members.filter(([, v]) => typeof v !== "function")).toHaveLength(49);
    expect(members.filter(([, v]) => typeof v === "function")).toHaveLength(74);
  });

  it("gives every open file a page-unique id", () => {
    const a = makeFakeStore();
    const b = makeFakeStore();
    a.state().newFbdFile("Pump");
    const ids = [...a.state().openFiles, ...b.state().openFiles].map((f) => f.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
