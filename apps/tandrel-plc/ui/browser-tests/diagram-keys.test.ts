// Function keys in the FBD and SFC editors against the real program: each new node at a place of
// its own next to the one before, a fit that does not magnify, and examples opened clear of the
// minimap.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fbdNodeSize } from "../src/views/editors/fbd/fbdEditing";
import { sfcNodeSize } from "../src/views/editors/sfc/sfcEditing";
import { openExample, openProjectFile, save, sessionWithFiles } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
const empty = (programName: string, declarations?: []) =>
  JSON.stringify({ version: "1.0", programName, ...(declarations ? { declarations } : {}), nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } }, null, 2);

beforeAll(async () => {
  session = await sessionWithFiles({ "Keys.fbd": empty("Keys", []), "Steps.sfc": empty("Steps") });
});
afterAll(async () => {
  await session?.close();
});

interface Box {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

function boxesOf(page: Page, selector: string): Promise<Box[]> {
  return page.locator(selector).evaluateAll((elements) =>
    elements.map((element) => {
      const { x, y, width, height } = element.getBoundingClientRect();
      return { id: (element as HTMLElement).dataset.id ?? "", x, y, width, height };
    }),
  );
}

const overlap = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

function expectApart(boxes: Box[], others: Box[] = []) {
  const pairs = boxes.flatMap((a, i) => [...boxes.slice(i + 1), ...others].map((b) => [a, b] as const));
  expect(pairs.filter(([a, b]) => overlap(a, b)).map(([a, b]) => `${a.id} over ${b.id}`)).toEqual([]);
}

const zoom = (page: Page) =>
  page.locator(".react-flow__viewport").evaluate((element) => new DOMMatrix(getComputedStyle(element).transform).a);

describe("nodes inserted by function keys", () => {
  it.each([
    ["Keys.fbd", ["F5", "F6", "F7", "F8", "F9", "F10", "F6", "F6", "F11", "F12"]],
    ["Steps.sfc", ["F6", "F7", "F5", "F7", "F5", "F10", "F8", "F9", "F7", "F11"]],
  ])("%s: each at a place of its own, next to the one before", async (file, keys) => {
    const { page } = session;
    await openProjectFile(page, file);
    await page.locator(".diagram-canvas .react-flow__pane").waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    for (const key of keys) await page.keyboard.press(key);
    // The file holds every node, in view or not, with the size the canvas measured where it drew
    // the node.
    await page.waitForTimeout(300);
    await save(page);
    type Written = { id: string; type: string; position: { x: number; y: number }; measured?: { width: number; height: number } };
    const written = () => JSON.parse(session.onDisk(file)).nodes as Written[];
    await expect.poll(() => written().length).toBe(keys.length);
    const boxes = written().map(({ id, type, position, measured }) => ({ id, ...position, ...(measured ?? (file.endsWith(".sfc") ? sfcNodeSize(type) : fbdNodeSize())) }));
    expectApart(boxes);
    for (const [n, now] of boxes.entries()) {
      if (n === 0) continue;
      const before = boxes[n - 1];
      expect(Math.hypot(now.x - before.x, now.y - before.y), `${now.id} from ${before.id}`).toBeLessThan(260);
    }
    await session.shot(`diagram-keys-${file.replace(".", "-").toLowerCase()}`);
    await page.locator(".react-flow__controls-fitview").click();
    await expect.poll(() => zoom(page)).toBeLessThanOrEqual(1);
    expectApart(await boxesOf(page, ".react-flow__node"), await boxesOf(page, ".react-flow__minimap"));
    await session.shot(`diagram-keys-${file.replace(".", "-").toLowerCase()}-fitted`);
  });
});

describe("examples open fitted clear of the minimap", () => {
  it.each([
    "Self-latching motor", "TON timer — output activates", "CTU counter — counts X0 pulses", "ADD + GT", "R_TRIG",
    "3-step cycle", "4-step sequence", "4-step batch", "OR divergence",
  ])("%s", async (description) => {
    const { page } = session;
    await openExample(page, description);
    await page.locator(".react-flow__node").first().waitFor();
    await expect.poll(() => zoom(page)).toBeLessThanOrEqual(1);
    // The first fit waits for the nodes' sizes.
    await page.waitForTimeout(300);
    expectApart(await boxesOf(page, ".react-flow__node"), await boxesOf(page, ".react-flow__minimap"));
  });
});
