// Build messages of FBD and ladder diagrams against the real program: each leads to the block or
// rung it is about, which the editor selects, with the message shown over the diagram.
import { afterAll, beforeAll, expect, it } from "vitest";
import { ladder, path, rung } from "../tests/diagrams/ld-fixtures";
import { flowNode, openProjectFile, sessionWithFiles } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;

// An AND with one input open: the translation warns, and the compiler refuses the name it reads
// in that place.
const open = {
  version: "1.0", programName: "Open", declarations: [],
  nodes: [
    { id: "node-1", type: "input_pin", position: { x: 0, y: 0 }, data: { blockType: "INPUT_PIN", label: "Input", variableName: "X0", variableType: "BOOL", pinValues: {} } },
    { id: "node-2", type: "block", position: { x: 250, y: 0 }, data: { blockType: "AND", label: "AND", pinValues: {} } },
    { id: "node-3", type: "output_pin", position: { x: 500, y: 0 }, data: { blockType: "OUTPUT_PIN", label: "Output", variableName: "Y0", variableType: "BOOL", pinValues: {} } },
  ],
  edges: [
    { id: "e1", source: "node-1", target: "node-2", sourceHandle: "OUT", targetHandle: "IN1" },
    { id: "e2", source: "node-2", target: "node-3", sourceHandle: "OUT", targetHandle: "IN" },
  ],
  viewport: { x: 0, y: 0, zoom: 1 },
};

// The second rung has a contact but nothing to drive.
const rungs = ladder(rung(path(["contact_no", "A"], ["coil", "Q"])), rung(path(["contact_no", "B"])));

beforeAll(async () => {
  session = await sessionWithFiles({ "Open.fbd": JSON.stringify(open, null, 2), "Rungs.ld": JSON.stringify(rungs, null, 2) });
});
afterAll(async () => {
  await session?.close();
});

const build = () => session.page.getByRole("button", { name: "Build", exact: true }).click();
const places = () => session.page.locator(".diagnostic-item .location").allTextContents();

it("leads the messages of an FBD block, the translation's and the compiler's, to that block", async () => {
  const { page } = session;
  await openProjectFile(page, "Open.fbd");
  await flowNode(page, "node-2").waitFor();
  await page.waitForTimeout(300);
  await build();
  await expect.poll(places).toEqual(["node node-2", "node node-2"]);
  await page.locator(".diagnostic-item .location").last().click();
  await expect.poll(() => flowNode(page, "node-2").getAttribute("class")).toContain("selected");
  await page.locator(".diagram-notice").waitFor();
  await session.shot("diagram-messages-fbd-block");
});

it("leads the message of a ladder rung to that rung", async () => {
  const { page } = session;
  await openProjectFile(page, "Rungs.ld");
  await page.locator(".ld-rung").nth(1).waitFor();
  await build();
  await expect.poll(places).toContain("rung 2");
  await page.locator(".diagnostic-item .location", { hasText: "rung 2" }).click();
  await expect.poll(() => page.locator(".ld-cursor-pos").textContent()).toBe("R2:P1:C1");
  await page.locator(".diagram-notice", { hasText: "has no output" }).waitFor();
  await session.shot("diagram-messages-ld-rung");
});
