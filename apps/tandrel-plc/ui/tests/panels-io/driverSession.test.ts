import { describe, expect, test } from "vitest";
import type { IoReadResult, IoStatus } from "../../src/bridge/records";
import {
  boundedNumber,
  driverConfigOf,
  driverFormOf,
  INITIAL_DRIVER_FORM,
  NUMBER_BOUNDS,
  plainNumber,
  withPreset,
  withProtocol,
} from "../../src/views/panels/io/driverForm";
import { MODBUS_PRESETS } from "../../src/views/panels/io/driverKinds";
import { createDriverSession, type DriverBackend } from "../../src/views/panels/io/driverSession";

// A backend whose answers the test releases by hand, recording calls and log lines.
function fakeBackend() {
  const calls: string[] = [];
  const log: string[] = [];
  const remembered: unknown[] = [];
  let release: (value: unknown) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const pending = <T>(name: string) => {
    calls.push(name);
    return new Promise<T>((resolve, reject) => {
      release = resolve as (value: unknown) => void;
      fail = reject;
    });
  };
  const backend: DriverBackend = {
    configure: (config) => pending<IoStatus>(`configure ${JSON.stringify(config)}`),
    disconnect: () => pending("disconnect"),
    testRead: (address) => pending<IoReadResult>(`read ${address}`),
    testWrite: (address, value) => pending<IoReadResult>(`write ${address} ${value}`),
    log: (channel, text) => log.push(`${channel}: ${text}`),
    remember: (config) => remembered.push(config),
  };
  return {
    backend,
    calls,
    log,
    remembered,
    answer: (value: unknown) => release(value),
    reject: (error: unknown) => fail(error),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const status = (connected: boolean, error: string | null = null): IoStatus => ({
  connected,
  protocol: "modbus",
  host: "127.0.0.1",
  port: 502,
  unit_id: 1,
  error,
});

describe("driver form", () => {
  test("a protocol brings its default port even after a hand-edited port; a preset keeps it", () => {
    const edited = { ...INITIAL_DRIVER_FORM, port: 1234 };
    expect(withProtocol(edited, "s7").port).toBe(102);
    const preset = withPreset(withProtocol(edited, "s7"), MODBUS_PRESETS[0]!);
    expect(preset).toMatchObject({ protocol: "s7", host: "192.168.1.100", port: 502, unitId: 1 });
  });

  test("the configuration carries every field in order, an empty endpoint as empty text", () => {
    const config = driverConfigOf(INITIAL_DRIVER_FORM);
    expect(JSON.stringify(config)).toBe(
      '{"protocol":"modbus","host":"127.0.0.1","port":502,"unit_id":1,"opcua_endpoint_url":"",' +
        '"s7_rack":0,"s7_slot":1,"mqtt_topic_prefix":""}',
    );
    expect(driverFormOf(config)).toEqual(INITIAL_DRIVER_FORM);
    expect(driverFormOf(null)).toBe(INITIAL_DRIVER_FORM);
    expect(driverFormOf({ protocol: "gpio", host: "x", port: 1 })).toBe(INITIAL_DRIVER_FORM);
  });

  test.each([
    ["502", NUMBER_BOUNDS.port, 502],
    ["70000", NUMBER_BOUNDS.port, 65535],
    ["-3", NUMBER_BOUNDS.unitId, 0],
    ["", NUMBER_BOUNDS.s7Slot, 0],
    ["2.7", NUMBER_BOUNDS.s7Rack, 2],
    ["abc", NUMBER_BOUNDS.testAddress, 0],
  ])("the field text %j held to %j is %d", (text, bounds, value) => {
    expect(boundedNumber(text, bounds)).toBe(value);
  });

  test("the test value keeps fractions and counts unreadable text as 0", () => {
    expect(plainNumber("2.9")).toBe(2.9);
    expect(plainNumber("-7")).toBe(-7);
    expect(plainNumber("x")).toBe(0);
  });
});

describe("driver session", () => {
  test("a connect runs once however often it is asked for, and its outcome is kept", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    void session.getState().toggleConnection();
    void session.getState().toggleConnection();
    expect(session.getState().connecting).toBe(true);
    expect(fake.calls).toHaveLength(1);
    fake.answer(status(true));
    await settle();
    expect(session.getState()).toMatchObject({ connecting: false, lastStatus: status(true) });
    expect(fake.log).toEqual(["system: MODBUS connected to 127.0.0.1:502"]);
    expect(fake.remembered).toEqual([driverConfigOf(INITIAL_DRIVER_FORM)]);
  });

  test("a refused connection is shown and logged; a failed call is logged only", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    void session.getState().toggleConnection();
    fake.answer(status(false, "Connection refused"));
    await settle();
    expect(session.getState().lastStatus?.error).toBe("Connection refused");
    void session.getState().toggleConnection();
    fake.reject("invalid args");
    await settle();
    expect(session.getState().connecting).toBe(false);
    expect(fake.log).toEqual([
      "system: MODBUS connection failed: Connection refused",
      "system: MODBUS error: invalid args",
    ]);
    expect(fake.remembered).toEqual([]);
  });

  test("disconnecting while connected forgets the status and logs it", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    void session.getState().toggleConnection();
    fake.answer(status(true));
    await settle();
    void session.getState().toggleConnection();
    expect(fake.calls.at(-1)).toBe("disconnect");
    fake.answer(status(false));
    await settle();
    expect(session.getState().lastStatus).toEqual({
      connected: false,
      protocol: "modbus",
      host: "",
      port: 0,
      unit_id: 0,
      error: null,
    });
    expect(fake.log.at(-1)).toBe("system: MODBUS disconnected");
  });

  test("a project loaded later refills the form, but not while a connection is live", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    const project = { protocol: "s7", host: "10.0.0.9", port: 102, s7_rack: 0, s7_slot: 2 };
    session.getState().adoptProjectConfig(project);
    expect(session.getState().form).toEqual(driverFormOf(project));
    void session.getState().toggleConnection();
    session.getState().adoptProjectConfig(null); // still connecting
    fake.answer(status(true));
    await settle();
    session.getState().adoptProjectConfig(null); // connected
    expect(session.getState().form).toEqual(driverFormOf(project));
  });

  test("a failed read is logged on the out channel with the value the backend gave", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    session.getState().setTest({ testAddress: 7 });
    void session.getState().testRead();
    expect(session.getState().testing).toBe(true);
    fake.answer({ success: false, address: 7, value: "", error: "timeout" });
    await settle();
    expect(session.getState()).toMatchObject({ testing: false, testResult: { error: "timeout" } });
    expect(fake.log).toEqual(["out: Read addr[7] = "]);
  });

  test.each([
    [{ success: true, address: 3, value: "2.5", error: null }, "in: Wrote 2.5 → addr[3]"],
    [{ success: false, address: 3, value: "", error: "refused" }, "system: Write failed: refused"],
  ])("a write answered %j logs %j", async (answer, line) => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    session.getState().setTest({ testAddress: 3, testValue: 2.5 });
    void session.getState().testWrite();
    expect(fake.calls).toEqual(["write 3 2.5"]);
    fake.answer(answer);
    await settle();
    expect(fake.log).toEqual([line]);
  });

  test("a failed test call is logged on the system channel", async () => {
    const fake = fakeBackend();
    const session = createDriverSession(fake.backend, INITIAL_DRIVER_FORM);
    void session.getState().testWrite();
    fake.reject(new Error("link lost"));
    await settle();
    expect(fake.log).toEqual(["system: Write test error: link lost"]);
    expect(session.getState().testing).toBe(false);
  });
});
