import { describe, expect, it } from "vitest";
import type { SfcNode } from "../../src/diagrams/sfc/model";
import {
  addAction, addVariable, droppedElementType, newSfcNode, removeAction, removeVariable, setActionField, setVariableField, sfcElementPalette, sfcFunctionKeys,
  valuePlaceholder,
} from "../../src/views/editors/sfc/sfcEditing";

const stepNode = (id: string, stepName: string): SfcNode => ({ id, type: "step", position: { x: 0, y: 0 }, data: { elementType: "step", stepName, actions: [], pinValues: {} } });

describe("SFC palette and keys", () => {
  it("lists the six elements and the eight keys in order", () => {
    expect(sfcElementPalette.map((e) => `${e.type};${e.label};${e.symbol};${e.category}`)).toEqual([
      "step;Step;[ ];step", "initial_step;Initial Step;[[ ]];step", "transition;Transition;---;transition",
      "or_diverge;OR Diverge;<>;branch", "or_converge;OR Converge;><;branch", "jump;Jump;>>;jump",
    ]);
    expect(sfcFunctionKeys.map((k) => `${k.key} ${k.help}`)).toEqual([
      "F5 Step", "F6 Initial Step", "F7 Transition", "F8 OR Diverge", "F9 OR Converge", "F10 Jump", "F11 AND Diverge (*)", "F12 AND Converge (*)",
    ]);
  });

  it.each([
    ['{"elementType":"jump"}', "jump"],
    ['{"elementType":"and_diverge"}', undefined],
    ["step", undefined],
    ["null", undefined],
    ["", undefined],
  ])("reads the drag data %j as %s", (text, kind) => {
    expect(droppedElementType(text)).toBe(kind);
  });
});

describe("new SFC nodes", () => {
  it("snaps a drop at (170, 260) to (120, 300)", () => {
    expect(newSfcNode("step", { x: 170, y: 260 }, []).position).toEqual({ x: 120, y: 300 });
  });

  it.each([
    ["step", { elementType: "step", pinValues: {}, stepName: "Step_2", actions: [] }],
    ["initial_step", { elementType: "initial_step", pinValues: {}, stepName: "Step_2", actions: [] }],
    ["transition", { elementType: "transition", pinValues: {}, condition: "" }],
    ["jump", { elementType: "jump", pinValues: {}, targetStepName: "" }],
    ["and_diverge", { elementType: "and_diverge", pinValues: {} }],
  ])("%s", (kind, data) => {
    const node = newSfcNode(kind, { x: 0, y: 0 }, [stepNode("node-7", "Step_1")]);
    expect(node).toEqual({ id: "node-8", type: kind, position: { x: 0, y: 0 }, data });
  });

  it("names a step after the number of steps, so deleting Step_1 of two gives Step_2 again", () => {
    expect(newSfcNode("step", { x: 0, y: 0 }, [stepNode("node-2", "Step_2")]).data.stepName).toBe("Step_2");
  });
});

describe("action edits", () => {
  const actions = [{ qualifier: "P1", variableName: "Counter", expression: "Counter := Counter + 1" }, { qualifier: "N", variableName: "Lamp" }];

  it("replaces one field and keeps an expression read from the file", () => {
    expect(setActionField(actions, 0, "qualifier", "P0")).toEqual([{ qualifier: "P0", variableName: "Counter", expression: "Counter := Counter + 1" }, actions[1]]);
    expect(setActionField(actions, 1, "variableName", "Horn")[1]).toEqual({ qualifier: "N", variableName: "Horn" });
  });

  it("adds an N action with no variable and removes by position", () => {
    expect(addAction(actions).at(-1)).toEqual({ qualifier: "N", variableName: "" });
    expect(removeAction(actions, 0)).toEqual([actions[1]]);
  });
});

describe("variable edits", () => {
  const list = [{ name: "Var_1", type: "BOOL" }, { name: "T", type: "TON", value: "T#1S" }];

  it("adds the first free Var_N as BOOL, sets one field, drops an emptied value and removes by position", () => {
    expect(addVariable(list).at(-1)).toEqual({ name: "Var_2", type: "BOOL" });
    expect(setVariableField(list, 1, "type", "TOF")).toEqual([list[0], { name: "T", type: "TOF", value: "T#1S" }]);
    expect(setVariableField(list, 1, "value", "")).toEqual([list[0], { name: "T", type: "TON" }]);
    expect(removeVariable(list, 0)).toEqual([list[1]]);
  });

  it("asks a timer for its preset and anything else for its initial value", () => {
    expect(["TON", "TP", "BOOL", "INT", "TIME"].map(valuePlaceholder)).toEqual(["PT, e.g. T#5S", "PT, e.g. T#5S", "FALSE", "0", "T#0MS"]);
  });
});
