import { describe, expect, it } from "vitest";
import type { CompileResult } from "../../src/bridge/records";
import { fbdSamples, sfcSamples } from "../../src/diagrams/examples";
import { translateFbd } from "../../src/diagrams/fbd/translate";
import { diagnosticsOfText, unitKindOf } from "../../src/store/buildSources";
import { translateSfc } from "../../src/diagrams/sfc/translate";
import { makeFakeStore } from "./fakeBackend";

const success = (slots: string[]): CompileResult => ({
  success: true,
  diagnostics: [],
  pou_count: 1,
  variable_count: slots.length,
  module: { name: "Main", variable_slots: slots.map((n) => [n, { Int: 0 }]) },
});

describe("the build", () => {
  it("translates an active diagram and leaves the other programs out", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter"]) });
    const sample = fbdSamples[0];
    fake.state().loadFbdSample({ ...sample, name: "Pump" });
    expect(fake.state().openFiles[1].name).toBe("Pump.fbd");
    expect(await fake.state().compile()).toBe(true);
    const [call] = fake.callsOf("compile_source");
    expect(call.args).toEqual({
      source: translateFbd(sample.program as unknown as Record<string, unknown>).source,
      fileName: "Pump.st",
    });
    expect(fake.logText()).toEqual(["Compiled successfully (1 POU, 1 vars)"]);
  });

  it("compiles the program with the units of the other files; a broken program elsewhere takes no part", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter"]) });
    const open = (name: string, content: string) =>
      fake.store.setState((s) => ({ openFiles: [...s.openFiles, { id: 900 + s.openFiles.length, name, path: `/p/${name}`, content, modified: false }] }));
    open("Scale.st", "(* PROGRAM in a comment *)\nFUNCTION_BLOCK Scale\nEND_FUNCTION_BLOCK");
    open("Other.st", "PROGRAM Other\n  this does not parse");
    open("Broken.sfc", "{ not json");
    open("Types.st", "TYPE Mode : (Off, On); END_TYPE");
    open("Half.st", "FUNCTION Half : INT\nVAR_INPUT x : INT; END_VAR\nHalf := x / 2;\nEND_FUNCTION");
    const [main, scale, , , types, half] = fake.state().openFiles;
    for (const active of [0, 1]) {
      // With a function block active, the build is still the program's.
      fake.state().setActiveFile(active);
      expect(await fake.state().compile()).toBe(true);
      expect(fake.callsOf("compile_source").at(-1)!.args).toEqual({
        source: main.content,
        fileName: "Main.st",
        extraSources: [["Scale.st", scale.content], ["Types.st", types.content], ["Half.st", half.content]],
      });
    }
  });

  it("names the file of every diagnostic", async () => {
    const at = (source: string, message = "m") => ({ severity: "error", message, line: 2, col: 1, end_line: 2, end_col: 3, source });
    const answers = [at("Main.st:analysis"), at("Scale.st:codegen"), at("parser", "Scale.st: expected ';'"), at("codegen")];
    const fake = makeFakeStore({
      compile_source: () => ({ success: false, diagnostics: answers, pou_count: 2, variable_count: 0, module: null }),
    });
    fake.store.setState((s) => ({
      openFiles: [...s.openFiles, { id: 990, name: "Scale.st", path: "/lib/Scale.st", content: "FUNCTION_BLOCK Scale END_FUNCTION_BLOCK", modified: false }],
    }));
    await fake.state().compile();
    expect(fake.state().diagnostics.map((d) => d.file)).toEqual(["Main.st", "/lib/Scale.st", "/lib/Scale.st", "Main.st"]);
  });

  it("keeps a project compile's messages about one text, worded as for that text alone", () => {
    const at = (source: string, message = "m") => ({ severity: "error", message, line: 2, col: 1, end_line: 2, end_col: 3, source });
    expect(
      diagnosticsOfText(
        [at("untitled.st:analysis"), at("Gate.st:codegen"), at("parser", "untitled.st: expected ';'"), at("parser", "Gate.st: x"), at("codegen", "Too many function block instances")],
        "untitled.st",
      ),
    ).toEqual([at("analysis"), at("parser", "expected ';'"), at("codegen", "Too many function block instances")]);
  });

  it("reads a file's unit kind past comments and texts", () => {
    const cases: [string, string | null][] = [
      ["PROGRAM Main END_PROGRAM", "PROGRAM"],
      ["// FUNCTION_BLOCK\nfunction f : INT END_FUNCTION", "FUNCTION"],
      ["(* PROGRAM *) FUNCTION_BLOCK Fb END_FUNCTION_BLOCK", "FUNCTION_BLOCK"],
      ["TYPE T : STRUCT s : STRING := 'PROGRAM'; END_STRUCT; END_TYPE", null],
      ["", null],
    ];
    expect(cases.map(([text]) => unitKindOf(text))).toEqual(cases.map(([, kind]) => kind));
  });

  it("marks a diagram's messages with the element they are about, the compiler's by their line", async () => {
    // A copy of a step that nothing leads to, for a translation warning.
    const sample = sfcSamples[0];
    const program = { ...sample.program, nodes: [...sample.program.nodes, { ...sample.program.nodes[2], id: "far" }] };
    const translation = translateSfc(program as unknown as Record<string, unknown>);
    const line = translation.source.split("\n").indexOf("    IF _s2 AND (T2.Q) THEN") + 1;
    const at = (source: string, lineNumber: number) => ({ severity: "error", message: "m", line: lineNumber, col: 9, end_line: lineNumber, end_col: 10, source });
    const fake = makeFakeStore({
      compile_source: () => ({ ...success([]), success: false, diagnostics: [at("analysis", line), at("Main.st:analysis", line), at("TrafficLight.st:analysis", line), at("parser", 0)] }),
    });
    fake.state().loadSfcSample({ ...sample, program });
    await fake.state().compile();
    expect(fake.state().diagnostics.map((d) => [d.source, d.element])).toEqual([
      ["sfc-transpiler", { node: "far" }],
      ["analysis", { node: "t2" }],
      ["Main.st:analysis", undefined],
      ["TrafficLight.st:analysis", { node: "t2" }],
      ["parser", undefined],
    ]);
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
      { severity: "error", message: "Invalid FBD diagram: missing required fields", line: 0, col: 0, end_line: 0, end_col: 0, source: "fbd-transpiler", file: "Broken.fbd" },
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

  it("keeps plain variables of the module only, each name once", async () => {
    const fake = makeFakeStore({ compile_source: () => success(["counter", "fb1.Q", "arr[0]", "counter"]) });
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
