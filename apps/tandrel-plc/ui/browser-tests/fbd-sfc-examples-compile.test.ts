// Every built-in FBD and SFC example, translated here, compiled by the real backend.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { fbdSamples } from "../src/diagrams/fbd/examples";
import { sfcSamples } from "../src/diagrams/sfc/examples";
import { translateFbd } from "../src/diagrams/fbd/translate";
import type { FbdEdge, FbdNode } from "../src/diagrams/fbd/model";
import { blockLibrary, inputPins, outputPins } from "../src/diagrams/library";
import { translateSfc } from "../src/diagrams/sfc/translate";
import { launchBrowser, startApp, type RunningApp } from "./harness";

interface CompileReply {
  success: boolean;
  diagnostics: { severity: string; message: string }[];
}

let app: RunningApp;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  app = await startApp();
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(app.url);
});
afterAll(async () => {
  await browser?.close();
  await app?.stop();
});

// One request on a WebSocket of its own, so the test does not depend on the page's code.
function compile(source: string, fileName: string): Promise<CompileReply> {
  return page.evaluate(
    ({ source, fileName }) =>
      new Promise<CompileReply>((resolve, reject) => {
        const token = new URL(location.href).searchParams.get("token") ?? "";
        const socket = new WebSocket(`ws://${location.host}/ipc?token=${encodeURIComponent(token)}`);
        socket.onopen = () => socket.send(JSON.stringify({ id: 1, cmd: "compile_source", args: { source, fileName, checkOnly: true } }));
        socket.onmessage = (message) => {
          const reply = JSON.parse(String(message.data));
          if (reply.id !== 1) return;
          socket.close();
          if ("ok" in reply) resolve(reply.ok);
          else reject(new Error(reply.err));
        };
        socket.onerror = () => reject(new Error("no link to the backend"));
      }),
    { source, fileName },
  );
}

describe("FBD examples compile", () => {
  it.each(fbdSamples.map((s) => [s.name, s] as const))("%s", async (_name, sample) => {
    const translation = translateFbd(sample.program);
    expect(translation.diagnostics).toEqual([]);
    const reply = await compile(translation.source, `${sample.program.programName}.st`);
    expect(reply.diagnostics.filter((d) => d.severity === "error")).toEqual([]);
    expect(reply.success).toBe(true);
  });
});

// Every block of the library once, its inputs given constants and each output written to a
// variable of its own: the shapes of all statements the translation writes, bistables included.
function everyBlockDiagram() {
  const constants = { BOOL: "TRUE", INT: "3", TIME: "T#1S" };
  const nodes: FbdNode[] = [];
  const edges: FbdEdge[] = [];
  for (const block of blockLibrary.filter((b) => b.category !== "input" && b.category !== "output")) {
    const id = `b_${block.type}`;
    const pinValues = Object.fromEntries(inputPins(block).map((pin) => [pin.name, constants[pin.dataType]]));
    const instance = block.isFunctionBlock ? { instanceName: `i_${block.type}` } : {};
    nodes.push({ id, type: "block", position: { x: 0, y: 0 }, data: { blockType: block.type, label: block.label, ...instance, pinValues } });
    for (const pin of outputPins(block)) {
      const out = `o_${block.type}_${pin.name}`;
      nodes.push({ id: out, type: "output_pin", position: { x: 0, y: 0 }, data: { blockType: "OUTPUT_PIN", label: "Output", variableName: out, variableType: pin.dataType, pinValues: {} } });
      edges.push({ id: `${id}-${out}`, source: id, target: out, sourceHandle: pin.name, targetHandle: "IN" });
    }
  }
  return { programName: "EveryBlock", nodes, edges };
}

it("a diagram of every block compiles", async () => {
  const translation = translateFbd(everyBlockDiagram());
  expect(translation.diagnostics).toEqual([]);
  const reply = await compile(translation.source, "EveryBlock.st");
  expect(reply.diagnostics).toEqual([]);
  expect(reply.success).toBe(true);
});

// Each chart declares the buttons, sensors and timers its conditions read.
describe("SFC examples compile", () => {
  it.each(sfcSamples.map((s) => [s.name, s] as const))("%s", async (_name, sample) => {
    const translation = translateSfc(sample.program);
    expect(translation.diagnostics.filter((d) => d.severity === "error")).toEqual([]);
    const reply = await compile(translation.source, `${sample.program.programName}.st`);
    expect(reply.diagnostics).toEqual([]);
    expect(reply.success).toBe(true);
  });
});
