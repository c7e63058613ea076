// The chart's own variables against the real program: a timer declared in the Variables panel
// runs the chart, the declarations land in the file after the program name, and a build message
// leads to the transition or the variable it is about.
import { afterAll, beforeAll, expect, it } from "vitest";
import { buildAndRun, flowNode, openProjectFile, save, sessionWithFiles, walk } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;

// Written as the editor of files without declarations wrote them: the timer is not declared.
const chart = {
  version: "1.0",
  programName: "Lamp",
  nodes: [
    { id: "s", type: "initial_step", position: { x: 240, y: 0 }, data: { elementType: "initial_step", stepName: "Wait", actions: [{ qualifier: "N", variableName: "Clock" }], pinValues: {} } },
    { id: "t", type: "transition", position: { x: 240, y: 200 }, data: { elementType: "transition", condition: "Clock.Q", pinValues: {} } },
    { id: "d", type: "step", position: { x: 240, y: 300 }, data: { elementType: "step", stepName: "Done", actions: [{ qualifier: "N", variableName: "Lamp" }], pinValues: {} } },
  ],
  edges: [
    { id: "e1", source: "s", target: "t", sourceHandle: "B", targetHandle: "T" },
    { id: "e2", source: "t", target: "d", sourceHandle: "B", targetHandle: "T" },
  ],
  viewport: { x: 0, y: 0, zoom: 1 },
};

beforeAll(async () => {
  session = await sessionWithFiles({ "Lamp.sfc": JSON.stringify(chart, null, 2) });
});
afterAll(async () => {
  await session?.close();
});

const build = () => session.page.getByRole("button", { name: "Build", exact: true }).click();
const diagnostic = (place: string) => session.page.locator(".diagnostic-item .location", { hasText: place });

it("leads a compiler message about a condition to its transition", async () => {
  const { page } = session;
  await openProjectFile(page, "Lamp.sfc");
  await flowNode(page, "t").waitFor();
  await build();
  await diagnostic("node t").first().click();
  await expect.poll(() => flowNode(page, "t").getAttribute("class")).toContain("selected");
  await page.locator(".diagram-notice").waitFor();
  await session.shot("sfc-variables-message-at-transition");
});

it("declares the timer in the Variables panel, writes it after the program name and runs the chart", async () => {
  const { page } = session;
  await page.getByRole("button", { name: /Variables \(0\)/ }).click();
  await page.getByRole("button", { name: "+ variable" }).click();
  await page.getByLabel("Variable name").fill("Clock");
  await page.getByLabel("Variable type").selectOption("TON");
  await expect.poll(() => page.getByLabel("Variable value").getAttribute("placeholder")).toBe("PT, e.g. T#5S");
  await page.getByLabel("Variable value").fill("T#300MS");
  await page.waitForTimeout(300);
  await save(page);
  await expect.poll(() => JSON.parse(session.onDisk("Lamp.sfc")).declarations, { timeout: 5000 }).toEqual([{ name: "Clock", type: "TON", value: "T#300MS" }]);
  expect(Object.keys(JSON.parse(session.onDisk("Lamp.sfc")))).toEqual(["version", "programName", "declarations", "nodes", "edges", "viewport"]);
  await session.shot("sfc-variables-declared");
  await buildAndRun(page);
  await walk(page, ["Lamp?TRUE", "_s1?FALSE", "Clock.Q?FALSE"]);
  await session.shot("sfc-variables-running");
  await page.getByRole("button", { name: "Stop", exact: true }).click();
});

it("leads a message about a declaration to its row, opening the panel", async () => {
  const { page } = session;
  await page.getByLabel("Variable name").fill("9x");
  await page.getByRole("button", { name: /Variables \(1\)/ }).click();
  expect(await page.getByLabel("Variable name").count()).toBe(0);
  await page.waitForTimeout(300);
  await build();
  await diagnostic("variable 9x").click();
  await page.locator(".sfc-variables tr.flagged").waitFor();
  await page.locator(".diagram-notice", { hasText: 'Invalid variable name: "9x"' }).waitFor();
  await session.shot("sfc-variables-message-at-row");
});
