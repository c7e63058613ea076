import { describe, expect, it } from "vitest";
import type { CompileResult } from "../../src/bridge/records";
import { fbdSamples } from "../../src/diagrams/examples";
import { translateFbd } from "../../src/diagrams/fbd/translate";
import { makeFakeStore } from "./fakeBackend";

const success = (slots: string[]): CompileResult => ({
  success: true,
  diagnostics: [],
  pou_count: 1,
  variable_count: slots.length,
  module: { name: "Main", variable_slots: slots.map((n) => [n, { Int: 0 }]) },
});

describe("the build", () => {
  it("translates an active diagram and sends the other files as extra sources", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter"]) });
    const sample = fbdSamples[0];
    fake.state().loadFbdSample({ ...sample, name: "Pump" });
    expect(fake.state().openFiles[1].name).toBe("Pump.fbd");
    expect(await fake.state().compile()).toBe(true);
    const [call] = fake.callsOf("compile_source");
    expect(call.args).toEqual({
      source: translateFbd(sample.program as unknown as Record<string, unknown>).source,
      fileName: "Pump.st",
      extraSources: [["Main.st", fake.state().openFiles[0].content]],
    });
    expect(fake.logText()).toEqual(["Compiled successfully (1 POU, 1 vars)"]);
  });

  it("leaves extraSources out when only one file is open", async () => {
    const fake = makeFakeStore({ compile_source: () => success([]) });
    await fake.state().compile();
    expect(Object.keys(fake.callsOf("compile_source")[0].args)).toEqual(["source", "fileName"]);
  });

  it("stops before the compiler on a diagram without programName, keeping the last result", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter"]) });
    await fake.state().compile();
    const previous = fake.state().lastCompileResult;
    fake.state().newFbdFile("Broken");
    fake.state().updateFileContent(1, JSON.stringify({ version: "1.0", nodes: [] }));
    expect(await fake.state().compile()).toBe(false);
    expect(fake.state().diagnostics).toEqual([
      { severity: "error", message: "Invalid FBD diagram: missing required fields", line: 0, col: 0, end_line: 0, end_col: 0, source: "fbd-transpiler" },
    ]);
    expect(fake.logText().at(-1)).toBe("Transpile failed: 1 errors");
    expect(fake.state().lastCompileResult).toBe(previous);
    expect(fake.callsOf("compile_source")).toHaveLength(1);

    fake.state().setTargetIp("10.0.0.5");
    await fake.state().targetDeploy();
    expect(fake.logText().at(-1)).toBe("Deploy failed: compilation errors");
    expect(fake.state().targetDeploying).toBe(false);
  });

  it("reports a document that is not JSON as a parse error of its label", async () => {
    const fake = makeFakeStore();
    fake.state().newSfcFile("Seq");
    fake.state().updateFileContent(1, "{ not json");
    await fake.state().compile();
    expect(fake.state().diagnostics[0].message).toMatch(/^SFC parse error: /);
    expect(fake.state().diagnostics[0].source).toBe("sfc-transpiler");
  });

  it("keeps plain variables of the module only", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter", "fb1.Q", "arr[0]"]) });
    await fake.state().compile();
    expect(fake.state().compiledVariables).toEqual([{ name: "counter", type_name: "", index: 0 }]);
  });

  it("empties the compiled variables after an unsuccessful answer and logs the error count", async () => {
    const diagnostic = { severity: "error", message: "x", line: 3, col: 1, end_line: 3, end_col: 2, source: "parser" };
    const fake = makeFakeStore({ compile_source: () => success(["counter"]) });
    await fake.state().compile();
    fake.handlers.compile_source = () => ({ success: false, diagnostics: [diagnostic, diagnostic], pou_count: 0, variable_count: 0, module: null });
    expect(await fake.state().compile()).toBe(false);
    expect(fake.state().compiledVariables).toEqual([]);
    expect(fake.state().diagnostics).toHaveLength(2);
    expect(fake.logText().at(-1)).toBe("Compilation failed (2 errors)");
  });

  it("logs a failed call and clears compiling", async () => {
    const fake = makeFakeStore({ compile_source: () => Promise.reject("compiler gone") });
    const pending = fake.state().compile();
    expect(fake.state().compiling).toBe(true);
    await pending;
    expect(fake.state().compiling).toBe(false);
    expect(fake.logText()).toEqual(["Compile error: compiler gone"]);
  });
});
