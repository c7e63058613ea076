// The SFC editor against the real program: palette drops on the chart grid, connections, step,
// action and condition edits written into the file, a chart of its own built and run, the
// examples opened from the Examples dialog, and an unreadable file left alone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildAndRun, connect, dropOnCanvas, openExample, openProjectFile, save, watchRow, watchValue, flowNode, sessionWithFiles } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
const broken = '{"nodes": "not a list"}';
const emptyChart = JSON.stringify({ version: "1.0", programName: "Filler", nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } }, null, 2);

beforeAll(async () => {
  session = await sessionWithFiles({ "Damaged.sfc": broken, "Filler.sfc": emptyChart });
});
afterAll(async () => {
  await session?.close();
});

const onDisk = (name: string) => session.onDisk(name);
const node = (id: string) => flowNode(session.page, id);
const element = (type: string) => `.sfc-element[data-element="${type}"]`;

describe("SFC editor", () => {
  it("builds a chart on the grid, edits it inside the nodes and writes it into the file", async () => {
    const { page } = session;
    await openProjectFile(page, "Filler.sfc");
    await page.locator(".diagram-canvas .react-flow__pane").waitFor();
    await dropOnCanvas(page, element("initial_step"), 250, 60);
    await dropOnCanvas(page, element("transition"), 250, 190);
    await dropOnCanvas(page, element("step"), 250, 290);
    await node("node-3").waitFor();

    await node("node-1").getByRole("button", { name: "+ action" }).click();
    await node("node-1").locator(".sfc-variable").fill("Filling");
    await node("node-3").getByRole("button", { name: "+ action" }).click();
    await node("node-3").getByRole("button", { name: "+ action" }).click();
    await node("node-3").locator(".sfc-qualifier").first().selectOption("S");
    await node("node-3").locator(".sfc-variable").first().fill("Full");
    await node("node-3").getByRole("button", { name: "×" }).nth(1).click();
    await node("node-2").locator(".sfc-condition").fill("Level > 80");
    await node("node-3").locator(".sfc-step-name").fill("Done");

    await connect(page, ["node-1", "B"], ["node-2", "T"]);
    await connect(page, ["node-2", "B"], ["node-3", "T"]);
    await expect.poll(() => page.locator(".react-flow__edge").count()).toBe(2);
    await page.waitForTimeout(300);
    await session.shot("sfc-editor-built");
    await save(page);

    await expect.poll(() => onDisk("Filler.sfc")).toContain('"stepName": "Done"');
    const chart = JSON.parse(onDisk("Filler.sfc"));
    expect(Object.keys(chart)).toEqual(["version", "programName", "nodes", "edges", "viewport"]);
    for (const { position } of chart.nodes) {
      expect(position.x % 120).toBe(0);
      expect(position.y % 100).toBe(0);
    }
    expect(chart.nodes.map((n: { type: string; data: unknown }) => [n.type, n.data])).toEqual([
      ["initial_step", { elementType: "initial_step", pinValues: {}, stepName: "Step_1", actions: [{ qualifier: "N", variableName: "Filling" }] }],
      ["transition", { elementType: "transition", pinValues: {}, condition: "Level > 80" }],
      ["step", { elementType: "step", pinValues: {}, stepName: "Done", actions: [{ qualifier: "S", variableName: "Full" }] }],
    ]);
    expect(chart.edges.map((e: Record<string, unknown>) => [e.source, e.sourceHandle, e.target, e.targetHandle, "data" in e])).toEqual([
      ["node-1", "B", "node-2", "T", false],
      ["node-2", "B", "node-3", "T", false],
    ]);
  });

  it("builds and runs the chart: the step's action shows in the watch table", async () => {
    const { page } = session;
    // Level is no step or action variable, so the chart needs it from somewhere: make it a literal.
    await node("node-2").locator(".sfc-condition").fill("TRUE");
    // The build reads the file's text, which the editor writes shortly after the last edit.
    await page.waitForTimeout(300);
    await buildAndRun(page);
    await watchRow(page, "Full").waitFor();
    await expect.poll(() => watchValue(page, "Full"), { timeout: 5000 }).toBe("TRUE");
    await expect.poll(() => watchValue(page, "_s2")).toBe("TRUE");
    await session.shot("sfc-editor-running");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
  });

  it("inserts with function keys on the grid, the AND branches as plain boxes, and deletes with Backspace", async () => {
    const { page } = session;
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("F11");
    await page.keyboard.press("F10");
    await node("node-5").locator(".sfc-target").waitFor();
    expect(await node("node-4").locator("input, select").count()).toBe(0);
    expect(await node("node-4").locator(".react-flow__handle").count()).toBe(2);
    await session.shot("sfc-editor-keys");

    // An empty jump would stop every later build: take both away again.
    for (const id of ["node-5", "node-4"]) {
      await node(id).click({ position: { x: 2, y: 2 } });
      await page.keyboard.press("Backspace");
    }
    await expect.poll(() => page.locator(".react-flow__node").count()).toBe(3);
    await page.waitForTimeout(300);
  });
});

describe("SFC examples", () => {
  it.each([
    ["3-step cycle", 7, ["T1", "T2", "T3"]],
    ["4-step sequence", 9, ["StartButton", "MotorReady", "StopButton", "MotorStopped", "Counter"]],
    ["4-step batch", 9, ["Level", "Temp", "MixTimer"]],
    ["OR divergence", 12, ["StartButton", "StopButton", "JamSensor", "ResetButton"]],
  ])("%s opens with its %i elements and its variables listed, and builds without an error", async (description, count, variables) => {
    const { page } = session;
    await openExample(page, description);
    await expect.poll(() => page.locator(".react-flow__node").count()).toBe(count);
    await page.getByRole("button", { name: /^▸ Variables/ }).click();
    await expect.poll(() => page.getByLabel("Variable name").evaluateAll((fields) => fields.map((f) => (f as HTMLInputElement).value))).toEqual(variables);
    await page.getByRole("button", { name: "Build", exact: true }).click();
    await page.getByRole("tab", { name: "Output" }).click();
    await page.getByText(/^Build successful/).waitFor();
    await page.getByRole("tab", { name: /^Diagnostics/ }).click();
  });
});

// Last: the build translates every open diagram, and this one cannot be translated.
describe("an unreadable chart", () => {
  it("leaves a file it cannot read untouched", async () => {
    const { page } = session;
    await openProjectFile(page, "Damaged.sfc");
    await page.getByRole("alert").getByText("This file is not a readable diagram.").waitFor();
    await page.waitForTimeout(400);
    await save(page);
    await page.waitForTimeout(300);
    expect(onDisk("Damaged.sfc")).toBe(broken);
  });
});
