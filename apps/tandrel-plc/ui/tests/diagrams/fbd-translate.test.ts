import { describe, expect, it } from "vitest";
import { fbdSamples } from "../../src/diagrams/fbd/examples";
import type { FbdEdge, FbdNode } from "../../src/diagrams/fbd/model";
import { topologicalOrder, translateFbd } from "../../src/diagrams/fbd/translate";

const sample = (id: string) => fbdSamples.find((s) => s.id === id)!.program;

const input = (id: string, variableName: string, variableType = "BOOL"): FbdNode => ({
  id, type: "input_pin", position: { x: 0, y: 0 }, data: { blockType: "INPUT_PIN", label: "Input", variableName, variableType, pinValues: {} },
});
const output = (id: string, variableName: string): FbdNode => ({
  id, type: "output_pin", position: { x: 0, y: 0 }, data: { blockType: "OUTPUT_PIN", label: "Output", variableName, pinValues: {} },
});
const block = (id: string, blockType: string, extra: Record<string, unknown> = {}): FbdNode => ({
  id, type: "block", position: { x: 0, y: 0 }, data: { blockType, label: blockType, pinValues: {}, ...extra },
});
const wire = (from: string, to: string): FbdEdge => {
  const [source, sourceHandle] = from.split(".");
  const [target, targetHandle] = to.split(".");
  return { id: `${from}-${to}`, source, target, sourceHandle, targetHandle };
};
const translate = (nodes: FbdNode[], edges: FbdEdge[], programName = "P") => translateFbd({ programName, nodes, edges });
const messages = (result: { diagnostics: { message: string; severity: string }[] }) => result.diagnostics.map((d) => `${d.severity}: ${d.message}`);

describe("FBD translation of the examples", () => {
  it.each([
    ["timer-delay", [
      "PROGRAM TimerDelay", "VAR_INPUT", "    X0 : BOOL;", "END_VAR", "VAR_OUTPUT", "    Y0 : BOOL;", "END_VAR",
      "VAR", "    delay_timer : TON;", "END_VAR", "", "    delay_timer(IN := X0, PT := T#500MS);", "    Y0 := delay_timer.Q;", "END_PROGRAM",
    ]],
    ["motor-start-stop", [
      "PROGRAM MotorStartStop", "VAR_INPUT", "    X0 : BOOL;", "    X1 : BOOL;", "END_VAR", "VAR_OUTPUT", "    Y0 : BOOL;", "END_VAR",
      "VAR", "    __t1 : BOOL;", "    __t2 : BOOL;", "END_VAR", "",
      "    __t1 := NOT X1;", "    __t2 := X0 OR Y0;", "    Y0 := __t2 AND __t1;", "END_PROGRAM",
    ]],
    ["counter", [
      "PROGRAM Counter", "VAR_INPUT", "    X0 : BOOL;", "    X1 : BOOL;", "END_VAR", "VAR_OUTPUT", "    Y0 : BOOL;", "END_VAR",
      "VAR", "    part_counter : CTU;", "END_VAR", "", "    part_counter(CU := X0, R := X1, PV := 10);", "    Y0 := part_counter.Q;", "END_PROGRAM",
    ]],
    ["threshold-alarm", [
      "PROGRAM ThresholdAlarm", "VAR_INPUT", "    D0 : INT;", "    D1 : INT;", "END_VAR", "VAR_OUTPUT", "    Y0 : BOOL;", "END_VAR",
      "VAR", "    __t1 : INT;", "END_VAR", "", "    __t1 := D0 + D1;", "    Y0 := __t1 > 100;", "END_PROGRAM",
    ]],
    ["edge-detect", [
      "PROGRAM EdgeDetect", "VAR_INPUT", "    X0 : BOOL;", "END_VAR", "VAR_OUTPUT", "    M0 : BOOL;", "END_VAR",
      "VAR", "    trig_1 : R_TRIG;", "END_VAR", "", "    trig_1(CLK := X0);", "    M0 := trig_1.Q;", "END_PROGRAM",
    ]],
  ])("%s", (id, lines) => {
    const { source, diagnostics } = translateFbd(sample(id));
    expect({ source, diagnostics }).toEqual({ source: lines.join("\n"), diagnostics: [] });
  });
});

describe("FBD translation", () => {
  it("writes an empty diagram as a bare program, whatever its name", () => {
    expect(translate([], [], "Main")).toEqual({ source: "PROGRAM Main\nEND_PROGRAM", diagnostics: [] });
    expect(translate([], [], "not valid")).toEqual({ source: "PROGRAM not valid\nEND_PROGRAM", diagnostics: [] });
  });

  it("warns about an open input and reads __unconnected there", () => {
    const result = translate([input("a", "A"), block("and", "AND"), output("y", "Y")], [wire("a.OUT", "and.IN1"), wire("and.OUT", "y.IN")]);
    expect(result.source).toContain("    Y := A AND __unconnected;");
    expect(messages(result)).toEqual(['warning: Block "AND" pin "IN2" is not connected']);
  });

  it("marks the node of each message and of each line", () => {
    const open = translate([input("a", "A"), block("and", "AND"), output("y", "Y")], [wire("a.OUT", "and.IN1"), wire("and.OUT", "y.IN")]);
    expect(open.diagnostics.map((d) => d.element)).toEqual([{ node: "and" }]);
    const lines = open.source.split("\n");
    expect(open.lineElements).toHaveLength(lines.length);
    expect(open.lineElements![lines.indexOf("    Y := A AND __unconnected;")]).toEqual({ node: "and" });
    expect(open.lineElements![lines.indexOf("    A : BOOL;")]).toEqual({ node: "a" });
    expect(open.lineElements![0]).toBeUndefined();
    expect(translate([input("bad", "1x")], []).diagnostics.map((d) => d.element)).toEqual([{ node: "bad" }]);
  });

  it("declares a variable that the diagram writes and reads back once, as an output", () => {
    const result = translate([input("a", "Run"), block("or", "OR", { pinValues: { IN2: "FALSE" } }), output("y", "Run")], [wire("a.OUT", "or.IN1"), wire("or.OUT", "y.IN")]);
    expect(result.source).not.toContain("VAR_INPUT");
    expect(result.source).toContain("VAR_OUTPUT\n    Run : BOOL;\nEND_VAR");
  });

  it("calls a timer without its open PT pin and warns", () => {
    const result = translate([input("a", "A"), block("t", "TON", { instanceName: "t1" })], [wire("a.OUT", "t.IN")]);
    expect(result.source).toContain("    t1(IN := A);");
    expect(messages(result)).toEqual(['warning: Block "TON" pin "PT" is not connected']);
  });

  it("lets a connection win over a pin value and ignores values of unknown pins", () => {
    const result = translate(
      [input("a", "A"), input("b", "B"), block("and", "AND", { pinValues: { IN2: "TRUE", BOGUS: "1" } }), output("y", "Y")],
      [wire("a.OUT", "and.IN1"), wire("b.OUT", "and.IN2"), wire("and.OUT", "y.IN")],
    );
    expect(result.source).toContain("    Y := A AND B;");
    expect(result.diagnostics).toEqual([]);
  });

  it("takes the last of two connections into one pin, and __unknown for an absent source", () => {
    const result = translate(
      [input("a", "A"), input("b", "B"), block("not", "NOT"), output("y", "Y"), block("or", "OR"), output("z", "Z")],
      [wire("a.OUT", "not.IN"), wire("b.OUT", "not.IN"), wire("not.OUT", "y.IN"), wire("ghost.OUT", "or.IN1"), wire("a.OUT", "or.IN2"), wire("or.OUT", "z.IN")],
    );
    expect(result.source).toContain("    Y := NOT B;");
    expect(result.source).toContain("    Z := __unknown OR A;");
  });

  it("types intermediates by their pin: BOOL for a comparison, INT for an addition", () => {
    const result = translate(
      [input("a", "A", "INT"), block("add", "ADD", { pinValues: { IN2: "1" } }), block("gt", "GT", { pinValues: { IN2: "5" } }), block("not", "NOT"), output("y", "Y")],
      [wire("a.OUT", "add.IN1"), wire("add.OUT", "gt.IN1"), wire("gt.OUT", "not.IN"), wire("not.OUT", "y.IN")],
    );
    expect(result.source).toContain("VAR\n    __t1 : INT;\n    __t2 : BOOL;\nEND_VAR");
    expect(result.source).toContain("    __t1 := A + 1;\n    __t2 := __t1 > 5;\n    Y := NOT __t2;");
  });

  it.each([
    ["a cycle", [block("a", "NOT"), block("b", "NOT")], [wire("a.OUT", "b.IN"), wire("b.OUT", "a.IN")], ["error: Diagram contains a cycle — FBD execution order must be acyclic"]],
    ["two nodes with one id", [block("a", "NOT"), block("a", "NOT")], [], ["error: Diagram contains a cycle — FBD execution order must be acyclic"]],
    ["a bad program name", [input("a", "A")], [], ['error: Invalid program name: "1st"']],
    ["bad variable and instance names", [{ ...input("a", "my var"), data: { ...input("a", "my var").data, instanceName: "x-y" } }], [], [
      'error: Invalid variable name: "my var" — must match [A-Za-z_][A-Za-z0-9_]*',
      'error: Invalid instance name: "x-y" — must match [A-Za-z_][A-Za-z0-9_]*',
    ]],
  ])("reports %s with an empty text", (_name, nodes, edges, expected) => {
    const result = translate(nodes as FbdNode[], edges as FbdEdge[], _name === "a bad program name" ? "1st" : "P");
    expect(result.source).toBe("");
    expect(messages(result)).toEqual(expected);
  });

  it("orders nodes breadth first from those without inputs", () => {
    const nodes = ["a", "b", "c", "d"].map((id) => block(id, "NOT"));
    expect(topologicalOrder(nodes, [wire("c.OUT", "a.IN"), wire("a.OUT", "b.IN"), wire("x.OUT", "d.IN")])).toEqual({ order: ["c", "d", "a", "b"], cycle: false });
  });

  it("leaves out a block of unknown type", () => {
    const result = translate([input("a", "A"), block("u", "and"), output("y", "Y")], [wire("a.OUT", "u.IN1")]);
    expect(result.source).not.toContain("and");
    expect(result.diagnostics).toEqual([]);
  });

  it.each([
    ["a node without data", { programName: "P", nodes: [{ id: "n" }], edges: [] }, "node n has no data"],
    ["a node without pinValues", { programName: "P", nodes: [{ id: "n", data: { blockType: "AND" } }], edges: [] }, "node n has no pinValues"],
    ["nodes that are no list", { programName: "P", nodes: {} }, "nodes is not a list"],
  ])("refuses %s with a reason", (_name, document, reason) => {
    expect(() => translateFbd(document)).toThrow(reason);
  });
});

describe("FBD translation guards what a file puts into the program", () => {
  it.each(["T#500MS", "t#1h2m3s", "TIME#-5.5s", "10", "-3", "1_000", "3.14", "1.0E-3", "16#FF", "INT#5", "TRUE", "false", "Start", "delay.Q"])(
    "accepts the pin value %j", (value) => {
      const result = translate([block("t", "TON", { instanceName: "t1", pinValues: { IN: "TRUE", PT: value } })], []);
      expect(result.source).toContain(`PT := ${value}`);
    },
  );

  it.each(["1; Y0 := TRUE", "X0) ; END_PROGRAM", "a.b.c", "(* c *)", "T#5S; Y0 := TRUE", "' unclosed", " 10"])("refuses the pin value %j", (value) => {
    const result = translate([block("t", "TON", { instanceName: "t1", pinValues: { IN: "TRUE", PT: value } })], []);
    expect(result.source).toBe("");
    expect(messages(result)).toEqual([`error: Invalid value "${value}" for pin "PT" of block "TON" — must be a literal or a variable reference`]);
  });

  it("does not judge the value of a connected pin, which never reaches the program", () => {
    const result = translate([input("a", "A"), block("n", "NOT", { pinValues: { IN: "1; x := 2" } }), output("y", "Y")], [wire("a.OUT", "n.IN"), wire("n.OUT", "y.IN")]);
    expect(result.diagnostics).toEqual([]);
  });

  it.each([["int", true], ["LREAL", true], ["STRING[20]", true], ["BOOL; END_VAR", false], ["INT := 5", false]])("variable type %j allowed: %s", (type, allowed) => {
    const result = translate([input("a", "A", type as string)], []);
    expect(result.source === "").toBe(!allowed);
    if (!allowed) expect(messages(result)).toEqual([`error: Invalid variable type: "${type}" — must be a type name such as BOOL or INT`]);
  });
});

describe("FBD bistables", () => {
  it.each([
    ["SR", "SET", "RESET1", "    __latch_Q1 := S OR (__latch_Q1 AND NOT R);"],
    ["RS", "SET1", "RESET", "    __latch_Q1 := NOT R AND (S OR __latch_Q1);"],
  ])("%s keeps its output in a hidden state variable", (type, setPin, resetPin, statement) => {
    const result = translate(
      [input("s", "S"), input("r", "R"), block("b", type, { instanceName: "latch" }), output("y", "Y")],
      [wire("s.OUT", `b.${setPin}`), wire("r.OUT", `b.${resetPin}`), wire("b.Q1", "y.IN")],
    );
    expect(result.source).toContain("VAR\n    __latch_Q1 : BOOL;\nEND_VAR");
    expect(result.source).toContain(`${statement}\n    Y := __latch_Q1;`);
    expect(result.source).not.toContain(`: ${type};`);
  });

  it("reads an open input of a bistable as FALSE", () => {
    const result = translate([input("s", "S"), block("b", "SR", { instanceName: "l" })], [wire("s.OUT", "b.SET")]);
    expect(result.source).toContain("    __l_Q1 := S OR (__l_Q1 AND NOT FALSE);");
  });
});
