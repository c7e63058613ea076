import { describe, expect, it } from "vitest";
import { forceValueForType, forceValueFromText } from "../../src/store/forceValue";
import { makeFakeStore, settle } from "./fakeBackend";

describe("force values without a known type", () => {
  it.each([
    ["1", true], ["0", false], [" true ", true], ["False", false], ["0x10", 16], ["-0b101", -5],
    ["0o17", 15], [" 2.5 ", 2.5], ["1e3", 1000], ["", 0], ["abc", "abc"], ["0x1G", "0x1G"], ["1.2.3", "1.2.3"],
  ])("%j gives %j", (text, value) => {
    expect(forceValueFromText(text)).toEqual(value);
  });
});

describe("force values by the watched type", () => {
  it.each([
    ["BOOL", "TRUE", true], ["BOOL", "0", false], ["INT", "1", 1], ["INT", "0", 0], ["DINT", "-0x10", -16],
    ["TIME", "1500", 1500], ["REAL", "1", 1], ["REAL", "2.5e1", 25], ["STRING", " 1 ", " 1 "], ["STRING", "TRUE", "TRUE"],
    ["ARRAY", "1", true],
  ])("%s %j gives %j", (type, text, value) => {
    expect(forceValueForType(text, type)).toEqual({ ok: true, value });
  });

  it.each([["BOOL", "2"], ["INT", "2.5"], ["WORD", "abc"], ["REAL", "x"], ["INT", ""]])("%s refuses %j", (type, text) => {
    expect(forceValueForType(text, type).ok).toBe(false);
  });

  it("sends the converted value, logs the typed text and refuses a wrong value without a call", async () => {
    const fake = makeFakeStore();
    fake.emit("watch-update", [{ name: "counter", value: 5, display_value: "5", type_name: "INT", quality: "good" }]);
    await new Promise((r) => setTimeout(r, 20));
    expect(await fake.state().forceVariable("counter", " 1 ")).toBe(true);
    expect(fake.callsOf("force_variable")[0].args).toEqual({ name: "counter", value: 1 });
    expect(fake.logText()).toEqual(["Forced counter :=  1 "]);
    expect(await fake.state().forceVariable("counter", "abc")).toBe(false);
    expect(fake.callsOf("force_variable")).toHaveLength(1);
    expect(fake.logText().at(-1)).toMatch(/^Force failed: .*abc/);
  });
});

describe("simulation inputs", () => {
  it("puts an entry back when unforcing fails and drops it when forcing fails", async () => {
    const fake = makeFakeStore({ force_variable: () => Promise.reject("no runtime") });
    await fake.state().toggleSimulationInput("start");
    expect(fake.state().simulationInputs).toEqual({});
    fake.handlers.force_variable = () => null;
    await fake.state().toggleSimulationInput("start");
    expect(fake.state().simulationInputs).toEqual({ start: true });
    fake.handlers.unforce_variable = () => Promise.reject("busy");
    await fake.state().toggleSimulationInput("start");
    expect(fake.state().simulationInputs).toEqual({ start: true });
    expect(fake.logText().at(-1)).toBe("Unforce failed: busy");
  });

  it("reset unforces every input and empties the map at once", async () => {
    const fake = makeFakeStore();
    await fake.state().toggleSimulationInput("a");
    await fake.state().toggleSimulationInput("b");
    fake.state().resetSimulationInputs();
    expect(fake.state().simulationInputs).toEqual({});
    await settle();
    expect(fake.callsOf("unforce_variable").map((c) => c.args.name)).toEqual(["a", "b"]);
  });
});
