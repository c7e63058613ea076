import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorText, invoke, ipcUrl, listen, listenLazy, setTransport } from "../../src/bridge";
import { linkLostText, Transport, unreachableText } from "../../src/bridge/transport";
import { FakeSocket } from "./fakeSocket";

let transport: Transport;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.made = [];
  transport = new Transport({ url: "ws://127.0.0.1:5000/ipc?token=abc", socketFactory: (url) => new FakeSocket(url), reconnectDelayMs: () => 1000 });
  setTransport(transport);
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

const socket = () => FakeSocket.made.at(-1)!;

describe("the transport", () => {
  it("builds the link address from the page's origin and token", () => {
    expect(ipcUrl({ protocol: "http:", host: "127.0.0.1:5000" }, "a b")).toBe("ws://127.0.0.1:5000/ipc?token=a%20b");
  });

  it("sends queued requests once open and resolves each by its id", async () => {
    const first = invoke("get_target_kind");
    const second = invoke("open_file", { path: "/p/a.st" });
    expect(socket().sent).toEqual([]);
    socket().open();
    expect(socket().sent).toEqual([
      { id: 1, cmd: "get_target_kind", args: {} },
      { id: 2, cmd: "open_file", args: { path: "/p/a.st" } },
    ]);
    socket().receive({ id: 2, ok: "text" });
    socket().receive({ id: 1, ok: "WebSocket" });
    await expect(first).resolves.toBe("WebSocket");
    await expect(second).resolves.toBe("text");
  });

  it("rejects with the backend's error text unchanged", async () => {
    socket().open();
    const call = invoke("set_breakpoint", { line: 1 });
    const text = "invalid args `line` for command `set_breakpoint`: command set_breakpoint missing required key line";
    socket().receive({ id: 1, err: text });
    await expect(call).rejects.toBe(text);
    expect(errorText(text)).toBe(text);
  });

  it("rounds the arguments the backend reads as integers", () => {
    socket().open();
    void invoke("plc_run", { config: { scan_cycle_ms: 9.6, max_cycle_ms: 1000 } });
    void invoke("target_start", { cycleMs: 2.4 });
    void invoke("force_variable", { name: "r", value: 2.5 });
    expect(socket().sent.map((m) => m.args)).toEqual([
      { config: { scan_cycle_ms: 10, max_cycle_ms: 1000 } },
      { cycleMs: 2 },
      { name: "r", value: 2.5 },
    ]);
  });

  it("delivers events to their listeners until they unsubscribe", () => {
    socket().open();
    const seen: unknown[] = [];
    const stop = listen("runtime-state", (p) => seen.push(p));
    socket().receive({ event: "runtime-state", payload: { state: "running" } });
    socket().receive({ event: "watch-update", payload: [] });
    stop();
    socket().receive({ event: "runtime-state", payload: { state: "stopped" } });
    expect(seen).toEqual([{ state: "running" }]);
  });

  it("fails pending calls when the link drops, shows it, and reconnects with the same address", async () => {
    const statuses: string[] = [];
    transport.onStatus((s) => statuses.push(s));
    socket().open();
    const pending = invoke("plc_run", { config: { scan_cycle_ms: 10, max_cycle_ms: 1000 } });
    socket().drop();
    await expect(pending).rejects.toBe(linkLostText);
    expect(transport.connectionStatus()).toBe("lost");
    await expect(invoke("plc_stop")).rejects.toBe(linkLostText);
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.made).toHaveLength(2);
    expect(socket().url).toBe("ws://127.0.0.1:5000/ipc?token=abc");
    socket().drop();
    vi.advanceTimersByTime(1000);
    socket().open();
    expect(statuses).toEqual(["open", "lost", "open"]);
    const call = invoke("plc_stop");
    expect(socket().sent[0].cmd).toBe("plc_stop");
    socket().receive({ id: socket().sent[0].id, ok: null });
    await expect(call).resolves.toBeNull();
  });

  it("fails waiting calls when the first connection is refused, then connects on a later try", async () => {
    const waiting = invoke("get_target_kind");
    expect(transport.connectionStatus()).toBe("connecting");
    socket().drop();
    await expect(waiting).rejects.toBe(unreachableText);
    expect(transport.connectionStatus()).toBe("lost");
    await expect(invoke("get_target_kind")).rejects.toBe(unreachableText);
    vi.advanceTimersByTime(1000);
    socket().open();
    expect(transport.connectionStatus()).toBe("open");
  });

  it("keeps listeners across a reconnect", () => {
    const seen: unknown[] = [];
    listen("target-disconnected", (p) => seen.push(p));
    socket().open();
    socket().drop();
    vi.advanceTimersByTime(1000);
    socket().open();
    socket().receive({ event: "target-disconnected", payload: { ip: "10.0.0.5" } });
    expect(seen).toEqual([{ ip: "10.0.0.5" }]);
  });

  it("parses a lazily read payload only when it is read, once", () => {
    socket().open();
    const parse = vi.spyOn(JSON, "parse");
    const readers: (() => unknown)[] = [];
    listenLazy("watch-update", (read) => readers.push(read));
    const plain: unknown[] = [];
    listen("runtime-state", (p) => plain.push(p));
    for (let i = 0; i < 3; i++) socket().receive({ event: "watch-update", payload: [{ name: "x", value: i }] });
    socket().onmessage?.({ data: '{ "event" : "runtime-state", "payload" : {"state":"running"} }' });
    const payloadParses = () => parse.mock.calls.filter(([text]) => String(text).startsWith("[")).length;
    expect(payloadParses()).toBe(0);
    expect(readers[2]()).toEqual([{ name: "x", value: 2 }]);
    expect(readers[2]()).toBe(readers[2]());
    expect(payloadParses()).toBe(1);
    expect(plain).toEqual([{ state: "running" }]);
    parse.mockRestore();
  });

  it("ignores messages it cannot read", () => {
    socket().open();
    socket().onmessage?.({ data: "not json" });
    socket().receive({ id: 99, ok: 1 });
    expect(transport.connectionStatus()).toBe("open");
  });
});
