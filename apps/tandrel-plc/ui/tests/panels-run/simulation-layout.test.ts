import { describe, expect, test } from "vitest";
import {
  groupTitle,
  letterPrefix,
  simulationLayout,
  type WatchRecordLike,
} from "../../src/views/panels/SimulationPanelModel";

const compiled = (...names: string[]) => names.map((name) => ({ name, type_name: "" }));
const record = (name: string, value: unknown, display: string, type = "BOOL", quality = "good"): WatchRecordLike => ({
  name,
  value,
  display_value: display,
  type_name: type,
  quality,
});

describe("letter prefixes and titles", () => {
  test.each([
    ["X0", "X"],
    ["Xspeed", "Xspeed"],
    ["Y12a", "Y"],
    ["_tmp", ""],
    ["9lives", ""],
    ["Dx1", "Dx"],
  ])("%j has the prefix %j", (name, prefix) => {
    expect(letterPrefix(name)).toBe(prefix);
  });

  test.each([
    ["X", "Inputs"],
    ["Y", "Outputs"],
    ["M", "Internal Relays"],
    ["D", "Data Registers"],
    ["T", "Timers"],
    ["C", "Counters"],
    ["Xspeed", "Xspeed"],
    ["", "Other"],
  ])("prefix %j is titled %j", (prefix, title) => {
    expect(groupTitle(prefix)).toBe(title);
  });
});

describe("simulation layout", () => {
  test("sorts by the first letter of the prefix and groups by the whole prefix", () => {
    const layout = simulationLayout(
      compiled("X0", "Xspeed", "X1", "x1", "Y0", "counter", "C1", "M0", "_t", "T5", "D2", "M1"),
      [],
      {},
    );
    const titles = (groups: { title: string; rows: { name: string }[] }[]) =>
      groups.map((g) => [g.title, g.rows.map((r) => r.name)]);
    expect(titles(layout.inputs)).toEqual([
      ["Inputs", ["X0", "X1"]],
      ["Xspeed", ["Xspeed"]],
    ]);
    expect(titles(layout.outputs)).toEqual([["Outputs", ["Y0"]]]);
    expect(titles(layout.internal)).toEqual([
      ["Internal Relays", ["M0", "M1"]],
      ["Data Registers", ["D2"]],
      ["Timers", ["T5"]],
      ["Counters", ["C1"]],
      ["x", ["x1"]],
      ["counter", ["counter"]],
      ["Other", ["_t"]],
    ]);
  });

  test("a variable without a watch record shows a dash, good quality, and is off", () => {
    const { outputs } = simulationLayout(compiled("Y0"), [], {});
    expect(outputs[0].rows[0]).toMatchObject({ display: "—", quality: "good", on: false });
  });

  test.each([
    // value, display, on
    [true, "TRUE", true],
    [{ Bool: true }, "TRUE", true],
    [1, "1", true],
    ["TRUE", "TRUE", true],
    ["1", "1", true],
    [{ Bool: false }, "FALSE", false],
    [0, "0", false],
  ])("an input holding %j (shown %j) is on: %j", (value, display, on) => {
    const { inputs } = simulationLayout(compiled("X0"), [record("X0", value, display)], {});
    expect(inputs[0].rows[0]).toMatchObject({ on, forcedHere: false });
  });

  test("an input forced here is on before the next watch update", () => {
    const { inputs } = simulationLayout(compiled("X0"), [record("X0", { Bool: false }, "FALSE")], { X0: true });
    expect(inputs[0].rows[0]).toMatchObject({ on: true, forcedHere: true });
  });

  test.each([
    [{ Bool: true }, "TRUE", true],
    [null, "TRUE", true],
    [null, "1", true],
    [false, "FALSE", false],
  ])("an output with value %j shown %j is lit: %j", (value, display, on) => {
    const { outputs } = simulationLayout(compiled("Y0"), [record("Y0", value, display)], {});
    expect(outputs[0].rows[0].on).toBe(on);
  });

  test("internal booleans come from the watch record's type, else the compiled one", () => {
    const { internal } = simulationLayout(
      [
        { name: "M0", type_name: "" },
        { name: "M1", type_name: "BOOL" },
        { name: "D0", type_name: "" },
      ],
      [record("M0", { Bool: true }, "TRUE"), record("D0", { Int: 1 }, "1", "INT", "forced")],
      {},
    );
    expect(internal[0].rows.map((r) => [r.name, r.isBool, r.on])).toEqual([
      ["M0", true, true],
      ["M1", true, false],
    ]);
    expect(internal[1].rows[0]).toMatchObject({ isBool: false, quality: "forced", display: "1" });
  });
});
