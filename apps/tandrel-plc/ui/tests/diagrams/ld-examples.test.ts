import { describe, expect, test } from "vitest";
import { ldExamples, ldSamples } from "../../src/diagrams/ld/examples";
import { serializeLdProgram } from "../../src/diagrams/ld/fileForm";
import { translateLdToSt } from "../../src/diagrams/ld/translate";

const byId = (id: string) => ldExamples.find((example) => example.id === id)!;

describe("built-in ladder examples", () => {
  test("the table, in order", () => {
    expect(ldExamples.map(({ id, name, description, category, program }) => [id, name, description, category, program.programName])).toEqual([
      ["ld-motor-start-stop", "Motor Start/Stop", "Self-latching circuit: X0 start, X1 stop, Y0 motor", "Logic", "MotorStartStop"],
      ["ld-timer-delay", "Timer Delay", "X0 input triggers TON timer, Y0 output after 500ms", "Timer", "TimerDelay"],
      ["ld-counter", "Counter", "Count X0 pulses, output Y0 when count reaches 10", "Counter", "Counter"],
      ["ld-alarm-latch", "Alarm Latch", "Sensors X0-X2 trigger SET M0, X3 acknowledges RESET M0", "Logic", "AlarmLatch"],
    ]);
    expect(ldSamples).toBe(ldExamples);
  });

  test("ids come from the page counter, unique across all examples", () => {
    const ids = ldExamples.flatMap(({ program }) =>
      program.rungs.flatMap((rung) => [rung.id, ...rung.paths.flatMap((path) => [path.id, ...path.elements.map((e) => e.id)])]),
    );
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => /^[epr]_\d+$/.test(id))).toBe(true);
  });

  test("file form: key order of document, rungs, paths and elements", () => {
    const text = serializeLdProgram(byId("ld-timer-delay").program);
    const [first, second] = byId("ld-timer-delay").program.rungs;
    const [contact, block] = first.paths[0].elements;
    expect(Object.keys(JSON.parse(text))).toEqual(["version", "programName", "rungs"]);
    expect(Object.keys(first)).toEqual(["id", "paths"]);
    expect(Object.keys(first.paths[0])).toEqual(["id", "elements"]);
    expect(Object.keys(contact)).toEqual(["id", "type", "variable", "registerType"]);
    expect(block).toEqual({
      id: block.id,
      type: "fb_block",
      variable: "",
      blockType: "TON",
      instanceName: "delay",
      pinValues: { PT: "T#500MS" },
    });
    expect(Object.keys(block)).toEqual(["id", "type", "variable", "blockType", "instanceName", "pinValues"]);
    expect(second.paths[0].elements.map(({ type, variable, registerType }) => [type, variable, registerType])).toEqual([
      ["contact_no", "delay.Q", "M"],
      ["coil", "Y0", "Y"],
    ]);
    // Two-space indentation, as every diagram file.
    expect(text.split("\n")[1]).toBe('  "version": "2.0",');
  });

  test("Alarm Latch's set coils carry no register kind", () => {
    const [latch] = byId("ld-alarm-latch").program.rungs;
    expect(latch.paths.map((path) => path.elements.map(({ type, variable, registerType }) => [type, variable, registerType]))).toEqual([
      [["contact_no", "X0", "X"], ["coil_set", "M0", undefined]],
      [["contact_no", "X1", "X"], ["coil_set", "M0", undefined]],
      [["contact_no", "X2", "X"], ["coil_set", "M0", undefined]],
    ]);
  });

  test.each([
    [
      "ld-motor-start-stop",
      [
        "PROGRAM MotorStartStop",
        "VAR_INPUT",
        "    X0 : BOOL;",
        "    X1 : BOOL;",
        "END_VAR",
        "VAR_OUTPUT",
        "    Y0 : BOOL;",
        "END_VAR",
        "",
        "    Y0 := (X0 AND NOT X1 OR Y0 AND NOT X1);",
        "END_PROGRAM",
      ],
    ],
    [
      "ld-timer-delay",
      [
        "PROGRAM TimerDelay",
        "VAR_INPUT",
        "    X0 : BOOL;",
        "END_VAR",
        "VAR_OUTPUT",
        "    Y0 : BOOL;",
        "END_VAR",
        "VAR",
        "    delay : TON;",
        "END_VAR",
        "",
        "    delay(IN := X0, PT := T#500MS);",
        "    Y0 := delay.Q;",
        "END_PROGRAM",
      ],
    ],
    [
      "ld-counter",
      [
        "PROGRAM Counter",
        "VAR_INPUT",
        "    X0 : BOOL;",
        "END_VAR",
        "VAR_OUTPUT",
        "    Y0 : BOOL;",
        "END_VAR",
        "VAR",
        "    cnt : CTU;",
        "END_VAR",
        "",
        "    cnt(CU := X0, R := FALSE, PV := 10);",
        "    Y0 := cnt.Q;",
        "END_PROGRAM",
      ],
    ],
    [
      "ld-alarm-latch",
      [
        "PROGRAM AlarmLatch",
        "VAR_INPUT",
        "    X0 : BOOL;",
        "    X1 : BOOL;",
        "    X2 : BOOL;",
        "    X3 : BOOL;",
        "END_VAR",
        "VAR_OUTPUT",
        "    Y0 : BOOL;",
        "END_VAR",
        "VAR",
        "    M0 : BOOL;",
        "END_VAR",
        "",
        "    IF (X0 OR X1 OR X2) THEN M0 := TRUE; END_IF;",
        "    Y0 := M0;",
        "    IF X3 THEN M0 := FALSE; END_IF;",
        "END_PROGRAM",
      ],
    ],
  ])("%s translates without a message", (id, expected) => {
    const { source, diagnostics } = translateLdToSt(byId(id).program);
    expect({ source, diagnostics }).toEqual({ source: expected.join("\n"), diagnostics: [] });
  });
});
