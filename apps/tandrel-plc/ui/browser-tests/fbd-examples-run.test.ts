// Each built-in FBD example opened from the Examples dialog, built and run by the real program,
// driven through forced inputs and read back in the watch table; and a latch the engine has no
// block for.
import { afterEach, expect, it } from "vitest";
import { buildAndRun, forceWatch, openExample, openProjectFile, save, sessionWithFiles, walk, watchRow, watchValue } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
afterEach(async () => {
  await session?.close();
});

// Moves as the helper `walk` reads them; the motor holds itself on after its start button is let
// go, until the stop button.
it.each<[string, string, string[]]>([
  ["Motor Start/Stop", "Self-latching motor", ["Y0?FALSE", "X0", "Y0?TRUE", "X0", "X0?FALSE", "Y0?TRUE", "X1", "Y0?FALSE", "X1", "X1?FALSE", "Y0?FALSE"]],
  ["Timer Delay", "TON timer — output activates", ["X0", "Y0?TRUE", "delay_timer.Q?TRUE"]],
  ["Counter", "CTU counter — counts X0 pulses", ["X0", "part_counter.CV?1", "Y0?FALSE"]],
  ["Threshold Alarm", "ADD + GT", ["D0=70", "D1=40", "Y0?TRUE"]],
  ["Edge Detect", "R_TRIG", ["X0", "X0?TRUE", "M0?FALSE"]],
])("%s builds, runs and shows its output", async (name, description, moves) => {
  session = await sessionWithFiles({});
  const { page } = session;
  await openExample(page, description);
  await page.locator(".react-flow__node").first().waitFor();
  await buildAndRun(page);
  await walk(page, moves);
  await session.shot(`fbd-example-${name.replace(/\W+/g, "-").toLowerCase()}`);
});

// The engine has no bistables: the latch lives in a hidden variable of the translation.
it("an SR latch holds its output after SET falls, until RESET1", async () => {
  const variable = (id: string, blockType: string, variableName: string) => ({
    id, type: blockType === "INPUT_PIN" ? "input_pin" : "output_pin", position: { x: 0, y: Number(id.slice(5)) * 100 },
    data: { blockType, label: blockType === "INPUT_PIN" ? "Input" : "Output", variableName, variableType: "BOOL", pinValues: {} },
  });
  const latch = {
    version: "1.0", programName: "Latch", declarations: [],
    nodes: [
      variable("node-1", "INPUT_PIN", "X0"),
      variable("node-2", "INPUT_PIN", "X1"),
      { id: "node-3", type: "block", position: { x: 250, y: 50 }, data: { blockType: "SR", label: "SR", instanceName: "hold", pinValues: {} } },
      variable("node-4", "OUTPUT_PIN", "Y0"),
    ],
    edges: [
      { id: "e1", source: "node-1", target: "node-3", sourceHandle: "OUT", targetHandle: "SET" },
      { id: "e2", source: "node-2", target: "node-3", sourceHandle: "OUT", targetHandle: "RESET1" },
      { id: "e3", source: "node-3", target: "node-4", sourceHandle: "Q1", targetHandle: "IN" },
    ],
    viewport: { x: 0, y: 0, zoom: 1 },
  };
  session = await sessionWithFiles({ "Latch.fbd": JSON.stringify(latch, null, 2) });
  const { page } = session;
  await openProjectFile(page, "Latch.fbd");
  await page.locator(".react-flow__node").first().waitFor();
  await buildAndRun(page);
  await watchRow(page, "Y0").waitFor();
  const expectY0 = (value: string) => expect.poll(() => watchValue(page, "Y0"), { timeout: 5000 }).toBe(value);
  await expectY0("FALSE");
  await forceWatch(page, "X0");
  await expectY0("TRUE");
  await forceWatch(page, "X0");
  await expect.poll(() => watchValue(page, "X0")).toBe("FALSE");
  await page.waitForTimeout(100);
  await expectY0("TRUE");
  await forceWatch(page, "X1");
  await expectY0("FALSE");
  await session.shot("fbd-sr-latch");
});

// As a user would: an example changed in its node, saved into the open folder, built and run with
// the changed value.
it("an edited example is saved into the open folder and runs with the edit", async () => {
  session = await sessionWithFiles({});
  const { page } = session;
  await openExample(page, "CTU counter — counts X0 pulses");
  await page.locator('.react-flow__node[data-id="node-3"] .fbd-value').fill("1");
  await page.waitForTimeout(300);
  await save(page);
  await expect.poll(() => JSON.parse(session.onDisk("Counter.fbd")).nodes[2].data.pinValues, { timeout: 5000 }).toEqual({ PV: "1" });
  await buildAndRun(page);
  await watchRow(page, "Y0").waitFor();
  await expect.poll(() => watchValue(page, "Y0"), { timeout: 5000 }).toBe("FALSE");
  await forceWatch(page, "X0");
  await expect.poll(() => watchValue(page, "Y0"), { timeout: 5000 }).toBe("TRUE");
  await session.shot("fbd-example-counter-saved");
});
