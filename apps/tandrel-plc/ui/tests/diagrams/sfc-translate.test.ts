import { describe, expect, it } from "vitest";
import type { SfcEdge, SfcNode } from "../../src/diagrams/sfc/model";
import { sfcSamples } from "../../src/diagrams/sfc/examples";
import { translateSfc } from "../../src/diagrams/sfc/translate";

const sample = (id: string) => sfcSamples.find((s) => s.id === id)!.program;
const n = (id: string, elementType: string, data: Record<string, unknown> = {}): SfcNode => ({
  id, type: elementType, position: { x: 0, y: 0 }, data: { elementType, pinValues: {}, ...data },
});
const step = (id: string, stepName: string, ...actions: { qualifier: string; variableName: string; expression?: string }[]) =>
  n(id, "step", { stepName, actions });
const initial = (id: string, stepName: string, ...actions: { qualifier: string; variableName: string; expression?: string }[]) =>
  n(id, "initial_step", { stepName, actions });
const wires = (...pairs: string[]): SfcEdge[] => pairs.map((pair) => ({ id: pair, source: pair.split(">")[0], target: pair.split(">")[1] }));
const translate = (nodes: SfcNode[], edges: SfcEdge[], programName = "P") => translateSfc({ programName, nodes, edges });
const messages = (result: { diagnostics: { message: string; severity: string }[] }) => result.diagnostics.map((d) => `${d.severity}: ${d.message}`);
const handOver = (a: string, condition: string, b: string) => [`    IF ${a} AND (${condition}) THEN`, `        ${a} := FALSE;`, `        ${b} := TRUE;`, "    END_IF;"];

describe("SFC translation of the examples", () => {
  it("Traffic Light: each lamp's step runs its own timer, whose Q hands over", () => {
    const result = translateSfc(sample("sfc-traffic-light"));
    expect(result.diagnostics).toEqual([]);
    expect(result.source).toBe(
      [
        "PROGRAM TrafficLight", "VAR",
        "    _s1 : BOOL := TRUE;", "    _s2 : BOOL;", "    _s3 : BOOL;",
        "    _s1_prev : BOOL;", "    _s2_prev : BOOL;", "    _s3_prev : BOOL;",
        "    GreenLamp : BOOL;", "    YellowLamp : BOOL;", "    RedLamp : BOOL;",
        "    T1 : TON;", "    T2 : TON;", "    T3 : TON;",
        "END_VAR", "",
        "    _s1_prev := _s1;", "    _s2_prev := _s2;", "    _s3_prev := _s3;",
        ...handOver("_s1", "T1.Q", "_s2"), ...handOver("_s2", "T2.Q", "_s3"), ...handOver("_s3", "T3.Q", "_s1"),
        "    GreenLamp := _s1;", "    YellowLamp := _s2;", "    RedLamp := _s3;",
        "    T1(IN := _s1, PT := T#3S);", "    T2(IN := _s2, PT := T#1S);", "    T3(IN := _s3, PT := T#3S);",
        "END_PROGRAM",
      ].join("\n"),
    );
  });

  it("names the element each line was written for", () => {
    const result = translateSfc(sample("sfc-traffic-light"));
    const lines = result.source.split("\n");
    const elementOf = (text: string) => result.lineElements![lines.indexOf(text)];
    expect(result.lineElements).toHaveLength(lines.length);
    expect(elementOf("    IF _s3 AND (T3.Q) THEN")).toEqual({ node: "t3" });
    expect(elementOf("    YellowLamp := _s2;")).toEqual({ node: "s2" });
    expect(elementOf("    _s2 : BOOL;")).toEqual({ node: "s2" });
    expect(elementOf("    T2 : TON;")).toEqual({ variable: "T2" });
    expect(elementOf("    T1(IN := _s1, PT := T#3S);")).toEqual({ variable: "T1" });
    expect(elementOf("END_PROGRAM")).toBeUndefined();
  });

  // The motor is set on entering Starting and reset on entering Stopping, so it runs through
  // Running with nothing there to switch it off.
  it("Motor Control: S, R, P1 with an expression, declared inputs and an INT counter", () => {
    const result = translateSfc(sample("sfc-motor-control"));
    expect(messages(result)).toEqual(['warning: Step "Idle" has no actions']);
    expect(result.source).toContain(
      "    Motor : BOOL;\n    RunLamp : BOOL;\n    StartButton : BOOL;\n    MotorReady : BOOL;\n    StopButton : BOOL;\n    MotorStopped : BOOL;\n    Counter : INT;\nEND_VAR",
    );
    expect(result.source).toContain(
      [
        "    IF _s2 AND NOT _s2_prev THEN Motor := TRUE; END_IF;",
        "    IF _s2 AND NOT _s2_prev THEN Counter := Counter + 1; END_IF;",
        "    RunLamp := _s3;",
        "    IF _s4 AND NOT _s4_prev THEN Motor := FALSE; END_IF;",
        "END_PROGRAM",
      ].join("\n"),
    );
    expect(result.source).toContain(handOver("_s4", "MotorStopped", "_s1").join("\n"));
  });

  it("Conveyor Branch: a stop leads back to Idle, a jam to the alarm, both through the convergence", () => {
    const result = translateSfc(sample("sfc-conveyor-branch"));
    expect(result.source).toContain([...handOver("_s2", "StopButton", "_s1"), ...handOver("_s2", "JamSensor", "_s3")].join("\n"));
    expect(result.source).toContain(handOver("_s4", "NOT ResetButton", "_s1").join("\n"));
    expect(messages(result)).toEqual(['warning: Step "Idle" has no actions']);
  });

  it("Batch Process", () => {
    const result = translateSfc(sample("sfc-batch-process"));
    expect(result.diagnostics).toEqual([]);
    expect(result.source).toContain("    Level : INT;\n    Temp : INT;\n    MixTimer : TON;\nEND_VAR");
    expect(result.source).toContain("    MixTimer(IN := _s3, PT := T#5S);\nEND_PROGRAM");
    expect(result.source).toContain(handOver("_s1", "Level >= 80", "_s2").join("\n"));
    expect(result.source).toContain(handOver("_s4", "Level <= 5", "_s1").join("\n"));
  });
});

describe("SFC translation", () => {
  it("writes an empty chart as a bare program, even with a bad name", () => {
    expect(translate([], [], "no good")).toEqual({ source: "PROGRAM no good\nEND_PROGRAM", diagnostics: [] });
  });

  it.each([
    ["a bad program name", [initial("a", "A")], "9x", ['error: Invalid program name: "9x"']],
    ["no initial step", [step("a", "A")], "P", ["error: SFC must have exactly one initial step"]],
    ["two initial steps", [initial("a", "A"), initial("b", "B", { qualifier: "N", variableName: "v" }), step("c", "bad name")], "P", ["error: Found 2 initial steps — exactly one required"]],
    ["bad names, conditions and jumps together", [
      initial("a", "bad name"), n("t", "transition", { condition: "  " }), n("j", "jump", { targetStepName: " " }), n("k", "jump", { targetStepName: "Nowhere" }), step("u", "Lost"),
    ], "P", [
      'error: Invalid step name: "bad name"',
      'warning: Step "Lost" is not reachable from the initial step',
      "error: Transition at node t has no condition",
      "error: Jump at node j has no target step name",
      'error: Jump target "Nowhere" does not exist',
    ]],
  ])("stops at %s", (_name, nodes, programName, expected) => {
    const result = translate(nodes, [], programName);
    expect(result.source).toBe("");
    expect(messages(result)).toEqual(expected);
  });

  it("numbers a step reached only by a jump last, warns, and still enters it", () => {
    const result = translate(
      [step("x", "Extra", { qualifier: "N", variableName: "e" }), initial("a", "A", { qualifier: "N", variableName: "v" }), n("t", "transition", { condition: "go" }), n("j", "jump", { targetStepName: " Extra " })],
      wires("a>t", "t>j"),
    );
    expect(messages(result)).toEqual(['warning: Step "Extra" is not reachable from the initial step']);
    expect(result.source).toContain(handOver("_s1", "go", "_s2").join("\n"));
  });

  it("hands a step straight to the next step with TRUE", () => {
    const result = translate([initial("a", "A", { qualifier: "N", variableName: "v" }), step("b", "B", { qualifier: "N", variableName: "w" })], wires("a>b"));
    expect(result.source).toContain(handOver("_s1", "TRUE", "_s2").join("\n"));
  });

  it("sets a P1 variable TRUE without an expression, drops unknown qualifiers but declares their variable", () => {
    const result = translate([initial("a", "A", { qualifier: "P1", variableName: "p" }, { qualifier: "L", variableName: "q" })], []);
    expect(result.source).toContain("    p : BOOL;\n    q : BOOL;");
    expect(result.source).toContain("    IF _s1 AND NOT _s1_prev THEN p := TRUE; END_IF;\nEND_PROGRAM");
  });

  it("takes the highest-numbered of two steps with the jump's name", () => {
    const result = translate(
      [initial("a", "A", { qualifier: "N", variableName: "v" }), n("t", "transition", { condition: "c" }), step("b", "Twin"), step("c", "Twin"), n("j", "jump", { targetStepName: "Twin" })],
      wires("a>t", "t>j", "a>b", "a>c"),
    );
    expect(result.source).toContain(handOver("_s1", "c", "_s3").join("\n"));
  });

  it("ends a loop made only of OR branches instead of recursing without end", () => {
    const result = translate(
      [initial("a", "A", { qualifier: "N", variableName: "v" }), n("d", "or_diverge"), n("c", "or_diverge"), n("t", "transition", { condition: "go" }), step("b", "B", { qualifier: "N", variableName: "w" })],
      wires("a>d", "d>c", "c>d", "c>t", "t>b"),
    );
    expect(result.source).toContain(handOver("_s1", "go", "_s2").join("\n"));
    expect(messages(result)).toEqual(["warning: OR branches at node d lead back to themselves without a step or transition; that loop is ignored"]);
  });

  it("ends a loop of OR convergences behind a transition", () => {
    const result = translate(
      [initial("a", "A", { qualifier: "N", variableName: "v" }), n("t", "transition", { condition: "go" }), n("c1", "or_converge"), n("c2", "or_converge")],
      wires("a>t", "t>c1", "c1>c2", "c2>c1"),
    );
    expect(result.source).not.toContain("IF _s1 AND");
    expect(messages(result)).toEqual(["warning: OR branches at node c1 lead back to themselves without a step or transition; that loop is ignored"]);
  });

  it("gives AND branches no meaning", () => {
    const result = translate([initial("a", "A", { qualifier: "N", variableName: "v" }), n("x", "and_diverge"), step("b", "B", { qualifier: "N", variableName: "w" })], wires("a>x", "x>b"));
    expect(result.source).not.toContain("IF _s1 AND");
  });

  it("declares the chart's variables with their values and keeps an action variable declared there", () => {
    const result = translateSfc({
      programName: "P",
      declarations: [{ name: "Count", type: "INT", value: "5" }, { name: "Lamp", type: "BOOL" }, { name: "Wait", type: "TIME", value: "T#2S" }],
      nodes: [initial("a", "A", { qualifier: "N", variableName: "Lamp" }, { qualifier: "N", variableName: "Other" })],
      edges: [],
    });
    expect(result.diagnostics).toEqual([]);
    expect(result.source).toContain("    Other : BOOL;\n    Count : INT := 5;\n    Lamp : BOOL;\n    Wait : TIME := T#2S;\nEND_VAR");
  });

  it("runs a timer while any of its steps is active, without PT when none is given, and warns of one no step runs", () => {
    const result = translateSfc({
      programName: "P",
      declarations: [{ name: "Both", type: "TOF" }, { name: "Idle", type: "TP", value: "T#1S" }],
      nodes: [initial("a", "A", { qualifier: "N", variableName: "Both" }), step("b", "B", { qualifier: "N", variableName: "Both" })],
      edges: wires("a>b"),
    });
    expect(result.source).toContain("    Both(IN := _s1 OR _s2);\nEND_PROGRAM");
    expect(result.source).not.toContain("Both := ");
    expect(result.diagnostics).toEqual([{ message: 'Timer "Idle" runs in no step — give a step the action N Idle', severity: "warning", element: { variable: "Idle" } }]);
  });

  it("stops at declarations it cannot write, marking each variable", () => {
    const result = translateSfc({
      programName: "P",
      declarations: [
        { name: "9a", type: "BOOL" }, { name: "_s1", type: "BOOL" }, { name: "x", type: "INT" }, { name: "x", type: "INT" },
        { name: "y", type: "WIDGET" }, { name: "z", type: "INT", value: "1; Evil()" },
      ],
      nodes: [initial("a", "A", { qualifier: "N", variableName: "v" })],
      edges: [],
    });
    expect(result.source).toBe("");
    expect(result.diagnostics.map((d) => [d.message, d.element])).toEqual([
      ['Invalid variable name: "9a"', { variable: "9a" }],
      ['Variable name "_s1" is taken by the step flags', { variable: "_s1" }],
      ['Variable "x" is declared twice', { variable: "x" }],
      ['Invalid type "WIDGET" of variable "y"', { variable: "y" }],
      ['Invalid value "1; Evil()" of variable "z" — must be a literal', { variable: "z" }],
    ]);
  });

  it("marks the node a message is about", () => {
    const result = translate([initial("a", "A"), n("t", "transition", { condition: "" }), n("j", "jump", { targetStepName: "B" })], wires("a>t"));
    expect(result.diagnostics.map((d) => d.element)).toEqual([{ node: "t" }, { node: "j" }]);
    expect(translate([initial("a", "A"), initial("b", "B")], []).diagnostics[0].element).toEqual({ node: "b" });
  });

  it("refuses a node without an element kind, and declarations it cannot read, with a reason", () => {
    expect(() => translateSfc({ programName: "P", nodes: [{ id: "q", data: {} }], edges: [] })).toThrow("node q has no elementType");
    expect(() => translateSfc({ programName: "P", declarations: {}, nodes: [], edges: [] })).toThrow("declarations is not a list");
    expect(() => translateSfc({ programName: "P", declarations: [{ name: "a", type: "BOOL" }, { name: "b" }], nodes: [], edges: [] })).toThrow("declaration 2 needs a name, a type and, if any, a text value");
    expect(() => translateSfc({ programName: "P", declarations: [{ name: "a", type: "INT", value: 5 }], nodes: [], edges: [] })).toThrow("declaration 1 needs a name, a type and, if any, a text value");
  });
});
