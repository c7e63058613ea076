import { describe, expect, it } from "vitest";
import type { FbdNode } from "../../src/diagrams/fbd/model";
import {
  chooseRegisterKind,
  fbdFunctionKeys,
  fbdPaletteGroups,
  newFbdNode,
  nextFunctionKeyRegister,
  nextRegisterNumber,
  shownVariableName,
  stepRegister,
  typeVariableName,
} from "../../src/views/editors/fbd/fbdEditing";

const variable = (id: string, registerType: string, registerNumber: number, blockType = "INPUT_PIN"): FbdNode => ({
  id, type: "input_pin", position: { x: 0, y: 0 }, data: { blockType, label: "Input", registerType, registerNumber, variableName: `${registerType}${registerNumber}`, pinValues: {} },
});

describe("FBD palette and keys", () => {
  it("groups the library in palette order with titles and colours", () => {
    expect(fbdPaletteGroups.map((g) => `${g.title} ${g.colour}: ${g.blocks.map((b) => b.label).join(" ")}`)).toEqual([
      "I/O #10b981: Input Output",
      "Logic #7c3aed: AND OR NOT XOR",
      "Arithmetic #3b82f6: ADD SUB MUL DIV MOD",
      "Compare #f59e0b: GT LT GE LE EQ NE",
      "Timers #f59e0b: TON TOF TP",
      "Counters #8b5cf6: CTU CTD",
      "Move #6c7086: MOVE",
      "Bistable #ef4444: SR RS",
      "Edge #06b6d4: R_TRIG F_TRIG",
    ]);
  });

  it("binds F5 to F12", () => {
    expect(fbdFunctionKeys.map((k) => `${k.key} ${k.help} ${k.blockType}`)).toEqual([
      "F5 LD (Input) INPUT_PIN", "F6 AND AND", "F7 OR OR", "F8 OUT (Output) OUTPUT_PIN",
      "F9 NOT NOT", "F10 TON TON", "F11 MOVE MOVE", "F12 XOR XOR",
    ]);
  });

  it("numbers function-key registers from 101 for the whole session", () => {
    const first = nextFunctionKeyRegister();
    expect(first).toBe(101);
    expect([nextFunctionKeyRegister(), nextFunctionKeyRegister()]).toEqual([102, 103]);
  });
});

describe("new FBD nodes", () => {
  it.each([
    ["INPUT_PIN", "input_pin", { blockType: "INPUT_PIN", label: "Input", pinValues: {}, registerType: "X", registerNumber: 5, variableName: "X5", variableType: "BOOL" }],
    ["OUTPUT_PIN", "output_pin", { blockType: "OUTPUT_PIN", label: "Output", pinValues: {}, registerType: "Y", registerNumber: 0, variableName: "Y0", variableType: "BOOL" }],
    ["TON", "timer", { blockType: "TON", label: "TON", instanceName: "ton_1700000000000", pinValues: {} }],
    ["CTD", "counter", { blockType: "CTD", label: "CTD", instanceName: "ctd_1700000000000", pinValues: {} }],
    ["SR", "block", { blockType: "SR", label: "SR", instanceName: "sr_1700000000000", pinValues: {} }],
    ["GE", "block", { blockType: "GE", label: "GE", pinValues: {} }],
  ])("%s becomes a %s node", (blockType, kind, data) => {
    const nodes = [variable("node-4", "X", 4), variable("node-2", "X", 0), variable("other", "Y", 7, "OUTPUT_PIN")];
    const registers = (k: string) => (k === "X" ? nextRegisterNumber(nodes, "X") : nextRegisterNumber([], k));
    const node = newFbdNode(blockType, { x: 3, y: 4 }, nodes, registers, 1700000000000);
    expect(node).toEqual({ id: "node-5", type: kind, position: { x: 3, y: 4 }, data });
    // The file shows the keys in this order too.
    expect(Object.keys(node!.data)).toEqual(Object.keys(data));
  });

  it("ignores a type that is not in the library", () => {
    expect(newFbdNode("and", { x: 0, y: 0 }, [], () => 0)).toBeUndefined();
  });

  it("continues after the largest register of the same kind only", () => {
    const nodes = [variable("a", "X", 0), variable("b", "X", 4), variable("c", "Y", 9, "OUTPUT_PIN"), variable("d", "M", 2)];
    expect(nextRegisterNumber(nodes, "X")).toBe(5);
    expect(nextRegisterNumber(nodes.slice(2), "X")).toBe(0);
  });
});

describe("register fields", () => {
  const input = variable("n", "X", 3).data;

  it("choosing kind D makes the node D3 of type INT", () => {
    expect(chooseRegisterKind(input, "D")).toEqual({ registerType: "D", variableName: "D3", variableType: "INT" });
  });

  it("arrow keys step the number, never below 0", () => {
    expect(stepRegister(input, 1)).toEqual({ registerNumber: 4, variableName: "X4", variableType: "BOOL" });
    expect(stepRegister({ ...input, registerNumber: 0 }, -1)).toEqual({ registerNumber: 0, variableName: "X0", variableType: "BOOL" });
  });

  it("a typed name frees the node from its register; a kind chosen later names it by register 0", () => {
    const typed = { ...input, ...typeVariableName("Start") };
    expect(JSON.parse(JSON.stringify(typed))).toEqual({ blockType: "INPUT_PIN", label: "Input", variableName: "Start", pinValues: {} });
    expect(shownVariableName(typed)).toBe("Start");
    expect(chooseRegisterKind(typed, "M")).toEqual({ registerType: "M", variableName: "M0", variableType: "BOOL" });
  });

  it("shows the register name of a node without a variable name", () => {
    expect(shownVariableName({ blockType: "OUTPUT_PIN", label: "Output", pinValues: {} })).toBe("Y0");
  });
});
