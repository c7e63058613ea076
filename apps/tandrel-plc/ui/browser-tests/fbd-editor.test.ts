// The FBD editor against the real program: palette drops, function keys, connections, register
// edits, write-back into the file, and an unreadable file left alone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { connect, dropOnCanvas, handle, openProjectFile, save, flowNode, sessionWithFiles } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
const broken = "{ this is not a diagram,\n  but it is someone's only copy }";
const emptyPlant = JSON.stringify({ version: "1.0", programName: "Plant", declarations: [], nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } }, null, 2);

beforeAll(async () => {
  session = await sessionWithFiles({ "Broken.fbd": broken, "Plant.fbd": emptyPlant });
});
afterAll(async () => {
  await session?.close();
});

const onDisk = (name: string) => session.onDisk(name);
const node = (id: string) => flowNode(session.page, id);

describe("FBD editor", () => {
  it("shows an unreadable file as it stands and writes nothing until a new diagram is chosen", async () => {
    const { page } = session;
    await openProjectFile(page, "Broken.fbd");
    const alert = page.getByRole("alert");
    await alert.getByText("This file is not a readable diagram.").waitFor();
    await expect.poll(() => alert.locator("pre").textContent()).toBe(broken);
    await page.waitForTimeout(400);
    await save(page);
    await page.waitForTimeout(300);
    await session.shot("fbd-unreadable");
    expect(onDisk("Broken.fbd")).toBe(broken);
    expect(await page.locator(".react-flow").count()).toBe(0);

    await alert.getByRole("button", { name: "Start a new diagram" }).click();
    await page.locator(".react-flow").waitFor();
    await page.waitForTimeout(400);
    await save(page);
    await expect.poll(() => onDisk("Broken.fbd")).toContain('"programName": "Broken"');
  });

  it("builds a diagram from the palette and function keys and writes it into the file", async () => {
    const { page } = session;
    await openProjectFile(page, "Plant.fbd");
    await page.locator(".diagram-canvas .react-flow__pane").waitFor();
    await dropOnCanvas(page, '.fbd-chip[data-block="INPUT_PIN"]', 120, 120);
    await dropOnCanvas(page, '.fbd-chip[data-block="AND"]', 380, 140);
    await node("node-1").waitFor();
    await expect.poll(() => node("node-1").locator(".fbd-register").inputValue()).toBe("X0");
    await expect.poll(() => node("node-2").locator(".fbd-header").textContent()).toBe("AND");

    await page.locator(".react-flow__pane").click({ position: { x: 600, y: 500 } });
    await page.keyboard.press("F8");
    await node("node-3").waitFor();
    await expect.poll(() => node("node-3").locator(".fbd-register").inputValue()).toBe("Y101");
    await node("node-3").dragTo(page.locator(".react-flow__pane"), { targetPosition: { x: 650, y: 150 } });

    await connect(page, ["node-1", "OUT"], ["node-2", "IN1"]);
    await connect(page, ["node-2", "OUT"], ["node-3", "IN"]);
    await connect(page, ["node-2", "OUT"], ["node-3", "IN"]);
    await expect.poll(() => page.locator(".react-flow__edge").count()).toBe(2);

    const register = node("node-1").locator(".fbd-register");
    await register.press("ArrowUp");
    await register.press("ArrowUp");
    await expect.poll(() => register.inputValue()).toBe("X2");
    await node("node-1").locator(".fbd-kind").selectOption("D");
    await expect.poll(() => register.inputValue()).toBe("D2");
    await register.press("F5");
    await expect.poll(() => page.locator(".react-flow__node").count()).toBe(3);

    await page.waitForTimeout(300);
    await session.shot("fbd-editor-built");
    await save(page);
    await expect.poll(() => onDisk("Plant.fbd")).toContain('"targetHandle": "IN1"');
    const saved = JSON.parse(onDisk("Plant.fbd"));
    expect(Object.keys(saved)).toEqual(["version", "programName", "declarations", "nodes", "edges", "viewport"]);
    expect(saved.nodes.map((n: { data: { blockType: string } }) => n.data.blockType)).toEqual(["INPUT_PIN", "AND", "OUTPUT_PIN"]);
    expect(saved.nodes[0].data).toMatchObject({ registerType: "D", registerNumber: 2, variableName: "D2", variableType: "INT" });
    expect(saved.edges.map((e: Record<string, unknown>) => [e.source, e.sourceHandle, e.target, e.targetHandle, e.data])).toEqual([
      ["node-1", "OUT", "node-2", "IN1", { sourcePin: "OUT", targetPin: "IN1" }],
      ["node-2", "OUT", "node-3", "IN", { sourcePin: "OUT", targetPin: "IN" }],
    ]);
  });

  it("inserts with function keys, numbering inputs and outputs from one counter, and toggles help with F1", async () => {
    const { page } = session;
    await page.locator(".react-flow__pane").click({ position: { x: 600, y: 500 } });
    await page.keyboard.press("F5");
    await page.keyboard.press("F5");
    await page.keyboard.press("F10");
    await expect.poll(() => node("node-4").locator(".fbd-register").inputValue()).toBe("X102");
    await expect.poll(() => node("node-5").locator(".fbd-register").inputValue()).toBe("X103");
    await expect.poll(() => node("node-6").locator(".fbd-instance").inputValue()).toMatch(/^ton_\d{13}$/);
    await expect.poll(() => handle(page, "node-6", "PT").count()).toBe(1);
    await page.keyboard.press("F1");
    await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor();
    await session.shot("fbd-editor-help");
    await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).getByRole("button", { name: "Close" }).click();
    await expect.poll(() => page.getByRole("dialog", { name: "Keyboard Shortcuts" }).count()).toBe(0);
  });

  it("carries a pending edit into its own file when the tab changes at once", async () => {
    const { page } = session;
    await node("node-6").locator(".fbd-value").fill("T#2S");
    // Typing and the tab change in one task, well inside the write-back delay.
    await page.evaluate(() => {
      const field = document.querySelector<HTMLInputElement>('.react-flow__node[data-id="node-6"] .fbd-instance')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "fast_timer");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      [...document.querySelectorAll<HTMLElement>(".file-item")].find((item) => item.textContent?.includes("Broken.fbd"))!.click();
    });
    await page.locator(".diagram-canvas").waitFor();
    await openProjectFile(page, "Plant.fbd");
    await expect.poll(() => node("node-6").locator(".fbd-instance").inputValue()).toBe("fast_timer");
    await save(page);
    await expect.poll(() => JSON.parse(onDisk("Plant.fbd")).nodes[5]?.data).toMatchObject({ instanceName: "fast_timer", pinValues: { PT: "T#2S" } });
  });
});
