import { describe, expect, test } from "vitest";
import { translateLd, translateLdToSt } from "../../src/diagrams/ld/translate";
import type { LdProgram } from "../../src/diagrams/ld/model";
import { ladder, path, rung } from "./ld-fixtures";

const lines = (program: LdProgram) => translateLdToSt(program).source.split("\n");
const messages = (program: LdProgram) => translateLdToSt(program).diagnostics;

describe("translateLdToSt", () => {
  test("an empty document is two lines and its name is not checked", () => {
    expect(translateLdToSt({ version: "2.0", programName: "1abc", rungs: [] })).toEqual({
      source: "PROGRAM 1abc\nEND_PROGRAM",
      diagnostics: [],
    });
    expect(translateLdToSt({ version: "2.0", programName: "1abc", rungs: [rung(path(["coil", "Q"]))] })).toEqual({
      source: "",
      diagnostics: [{ message: 'Invalid program name: "1abc"', severity: "error" }],
    });
  });

  // Statement lines of one-rung documents, and what each declares.
  test.each([
    ["a lone coil is always on", [path(["coil", "Y1"])], ["    Y1 := TRUE;"]],
    ["paths are ORed, contacts ANDed", [path(["contact_no", "A"], ["contact_no", "B"], ["coil", "Q"]), path(["contact_no", "C"])], ["    Q := (A AND B OR C);"]],
    ["one path stands without parentheses", [path(["contact_no", "A"], ["contact_no", "B"], ["coil", "Q"])], ["    Q := A AND B;"]],
    ["set coil", [path(["contact_no", "A"], ["coil_set", "Q"])], ["    IF A THEN Q := TRUE; END_IF;"]],
    ["reset coil", [path(["contact_nc", "A"], ["coil_reset", "Q"])], ["    IF NOT A THEN Q := FALSE; END_IF;"]],
    ["toggle coil", [path(["contact_no", "A"], ["coil_toggle", "Q"])], ["    IF A THEN Q := NOT Q; END_IF;"]],
    [
      "edge contacts share one counter, last made called first",
      [path(["contact_re", "X0"], ["contact_fe", "X1"], ["contact_re", "X2"], ["coil", "Q"])],
      ["    __rtrig_3(CLK := X2);", "    __ftrig_2(CLK := X1);", "    __rtrig_1(CLK := X0);", "    Q := __rtrig_1.Q AND __ftrig_2.Q AND __rtrig_3.Q;"],
    ],
    [
      "timer gets the condition on IN; a pin value for IN is ignored",
      [path(["contact_no", "X0"], ["fb_block", "", { blockType: "TON", instanceName: "delay", pinValues: { IN: "FALSE", PT: "T#500MS" } }])],
      ["    delay(IN := X0, PT := T#500MS);"],
    ],
    [
      "counter gets the condition on its count input, pins in library order",
      [path(["contact_no", "X0"], ["fb_block", "", { blockType: "CTU", instanceName: "cnt", pinValues: { PV: "10", R: "FALSE" } }])],
      ["    cnt(CU := X0, R := FALSE, PV := 10);"],
    ],
    ["down counter", [path(["contact_no", "X0"], ["fb_block", "", { blockType: "CTD", instanceName: "c", pinValues: { PV: "3", NOPE: "1" } }])], ["    c(CD := X0, PV := 3);"]],
    ["a block without a type is a TON", [path(["fb_block", "", { instanceName: "t1" }])], ["    t1(IN := TRUE);"]],
  ])("%s", (_name, paths, statements) => {
    const source = lines(ladder(rung(...paths)));
    const body = source.slice(source.indexOf("") + 1, -1);
    expect(body).toEqual(statements);
  });

  test("declarations: inputs, outputs, internals with their types, instances, edges", () => {
    const source = lines(
      ladder(
        rung(path(["contact_re", "X0", { registerType: "X" }], ["contact_fe", "M1", { variableType: "INT" }], ["coil", "Y0", { registerType: "Y" }])),
        rung(path(["contact_no", "Y0"], ["contact_no", "M1", { variableType: "DINT" }], ["fb_block", "", { blockType: "TP", instanceName: "pulse" }])),
        rung(path(["contact_no", "pulse.Q"], ["coil", "M2"])),
      ),
    );
    expect(source.slice(0, source.indexOf(""))).toEqual([
      "PROGRAM Test",
      "VAR_INPUT",
      "    X0 : BOOL;",
      "END_VAR",
      "VAR_OUTPUT",
      "    Y0 : BOOL;",
      "END_VAR",
      "VAR",
      "    M1 : DINT;",
      "    M2 : BOOL;",
      "    pulse : TP;",
      "    __rtrig_1 : R_TRIG;",
      "    __ftrig_2 : F_TRIG;",
      "END_VAR",
    ]);
  });

  test("a VAR section whose only candidates are inputs or outputs is left out", () => {
    const source = lines(ladder(rung(path(["contact_no", "X0", { registerType: "X" }], ["coil", "X0"]))));
    expect(source).toEqual(["PROGRAM Test", "VAR_INPUT", "    X0 : BOOL;", "END_VAR", "", "    X0 := X0;", "END_PROGRAM"]);
  });

  test("names made up for unnamed elements are used but only block instances are declared", () => {
    const program = ladder(rung(path(["contact_no", ""], ["coil", ""])), rung(path(["fb_block", "", { blockType: "TOF" }])));
    const [first, second] = program.rungs;
    const contactId = first.paths[0].elements[0].id;
    const coilId = first.paths[0].elements[1].id;
    const blockId = second.paths[0].elements[0].id;
    expect(lines(program)).toEqual([
      "PROGRAM Test",
      "VAR",
      `    __fb_${blockId} : TOF;`,
      "END_VAR",
      "",
      `    __coil_${coilId} := __var_${contactId};`,
      `    __fb_${blockId}(IN := TRUE);`,
      "END_PROGRAM",
    ]);
  });

  test("a block type the library lacks produces nothing and says nothing", () => {
    const result = translateLdToSt(ladder(rung(path(["contact_no", "A"], ["fb_block", "", { blockType: "ton", instanceName: "t" }]))));
    expect(result).toMatchObject({ source: "PROGRAM Test\nVAR\n    A : BOOL;\nEND_VAR\nEND_PROGRAM", diagnostics: [] });
  });

  test("name errors are all collected in document order and stop the translation", () => {
    const result = translateLdToSt(
      ladder(
        rung(path(["contact_no", "a b"], ["fb_block", "", { instanceName: "1t" }])),
        rung(path(["contact_no", "x.y.z"], ["coil", "ok"])),
      ),
    );
    expect(result).toEqual({
      source: "",
      diagnostics: [
        { message: 'Invalid variable name: "a b"', severity: "error", element: { rung: 0 } },
        { message: 'Invalid instance name: "1t"', severity: "error", element: { rung: 0 } },
        { message: 'Invalid variable name: "x.y.z"', severity: "error", element: { rung: 1 } },
      ],
    });
  });

  // A shared file must not be able to put statements into the program through the texts that
  // are copied into it.
  test.each([
    ["variable type", ["contact_no", "A", { variableType: "BOOL; END_VAR VAR evil" }], 'Invalid variable type: "BOOL; END_VAR VAR evil"'],
    ["pin value", ["fb_block", "", { instanceName: "t", pinValues: { PT: "T#1S); Y0 := TRUE; (*" } }], 'Invalid value for pin PT: "T#1S); Y0 := TRUE; (*"'],
    ["pin value with a line break in a string", ["fb_block", "", { instanceName: "t", pinValues: { PT: "'a\nb'" } }], "Invalid value for pin PT: \"'a\nb'\""],
  ] as const)("an unsafe %s is an error", (_name, spec, message) => {
    const result = translateLdToSt(ladder(rung(path([...spec] as never, ["coil", "Q"]))));
    expect(result).toEqual({ source: "", diagnostics: [{ message, severity: "error", element: { rung: 0 } }] });
  });

  test("an element id that would break a made-up name is an error", () => {
    const program = ladder(rung(path(["contact_no", ""], ["coil", "Q"])));
    program.rungs[0].paths[0].elements[0].id = "x; Q := TRUE; (*";
    expect(messages(program)).toEqual([{ message: 'Invalid element id: "x; Q := TRUE; (*"', severity: "error", element: { rung: 0 } }]);
  });

  test.each(["T#500MS", "TIME#1h2m3s", "10", "-5", "1_000", "2.5E-3", "16#FF", "INT#-5", "TRUE", "false", "'text'", "'it$'s'", "delay.ET", "Preset", "D#2024-01-31"])(
    "the pin value %s is taken as written",
    (value) => {
      const result = translateLdToSt(ladder(rung(path(["fb_block", "", { blockType: "TON", instanceName: "t", pinValues: { PT: value } }]))));
      expect(result.diagnostics).toEqual([]);
      expect(result.source).toContain(`    t(IN := TRUE, PT := ${value});`);
    },
  );

  test("each rung's statement lines are marked with the rung", () => {
    const result = translateLdToSt(ladder(rung(path(["contact_no", "A"], ["coil", "Q"])), rung(path(["contact_re", "B"], ["coil_set", "S"]))));
    const lines = result.source.split("\n");
    expect(result.lineElements).toHaveLength(lines.length);
    expect(result.lineElements![lines.indexOf("    Q := A;")]).toEqual({ rung: 0 });
    expect(result.lineElements![lines.findIndex((line) => line.includes("S := TRUE"))]).toEqual({ rung: 1 });
    expect(result.lineElements![lines.findIndex((line) => line.includes("(CLK := B)"))]).toBeUndefined();
  });

  test("warnings: a rung without output, by label or id; toggle coils", () => {
    const empty = rung();
    const labelled = { ...rung(path(["contact_no", "A"])), label: "Interlock" };
    const result = translateLdToSt(ladder(empty, labelled, rung(path(["coil_toggle", "L"]))));
    expect(result.diagnostics).toEqual([
      { message: `Rung "${empty.id}" has no output`, severity: "warning", element: { rung: 0 } },
      { message: 'Rung "Interlock" has no output', severity: "warning", element: { rung: 1 } },
      { message: 'Toggle coil "L" toggles every scan cycle — consider using R_TRIG', severity: "warning", element: { rung: 2 } },
    ]);
    expect(result.source).toContain("    IF TRUE THEN L := NOT L; END_IF;");
  });

  test("a rung ending in different outputs writes the last, declares all and warns", () => {
    const twoCoils = rung(path(["contact_no", "A"], ["coil", "Y0", { registerType: "Y" }]), path(["contact_no", "B"], ["coil", "Y1", { registerType: "Y" }]));
    const result = translateLdToSt(ladder(twoCoils));
    expect(result.source.split("\n")).toEqual([
      "PROGRAM Test",
      "VAR_OUTPUT",
      "    Y0 : BOOL;",
      "    Y1 : BOOL;",
      "END_VAR",
      "VAR",
      "    A : BOOL;",
      "    B : BOOL;",
      "END_VAR",
      "",
      "    Y1 := (A OR B);",
      "END_PROGRAM",
    ]);
    expect(result.diagnostics).toEqual([
      { message: `Rung "${twoCoils.id}" ends in different outputs — only the last one, "Y1", is written`, severity: "warning", element: { rung: 0 } },
    ]);
  });

  test.each([
    ["same coil on every path", [["coil_set", "M0"], ["coil_set", "M0"]], false],
    ["same variable, different kind", [["coil_set", "M0"], ["coil_reset", "M0"]], true],
    ["same kind, different variable", [["coil", "M0"], ["coil", "M1"]], true],
    ["coil and block", [["coil", "M0"], ["fb_block", "", { instanceName: "t" }]], true],
  ] as const)("several outputs: %s warns: %s", (_name, outputs, warns) => {
    const program = ladder(rung(...outputs.map((output, i) => path(["contact_no", `I${i}`], [...output] as never))));
    expect(messages(program).some((d) => d.message.includes("only the last one"))).toBe(warns);
  });

  test("translateLd takes the parsed file and throws on a document without rungs", () => {
    expect(translateLd({ version: "2.0", programName: "P", rungs: [] }).source).toBe("PROGRAM P\nEND_PROGRAM");
    expect(() => translateLd({ programName: "P" })).toThrow();
  });
});
