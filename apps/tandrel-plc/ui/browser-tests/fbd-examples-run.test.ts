// Each built-in FBD example opened from the Examples dialog, built and run by the real program,
// driven through forced inputs and read back in the watch table.
import { afterEach, beforeEach, expect, it } from "vitest";
import { openSession, type Session } from "./harness";
import { buildAndRun, forceWatch, openExample, watchRow, watchValue } from "./fbd-sfc-helpers";

let session: Session;
beforeEach(async () => {
  session = await openSession({ width: 1400, height: 900 });
});
afterEach(async () => {
  await session?.close();
});

interface Drive {
  force: [string, string?][];
  expect: [string, string][];
}

it.each<[string, string, Drive]>([
  ["Motor Start/Stop", "Self-latching motor", { force: [["X0"], ["X1"]], expect: [["Y0", "TRUE"]] }],
  ["Timer Delay", "TON timer — output activates", { force: [["X0"]], expect: [["Y0", "TRUE"], ["delay_timer.Q", "TRUE"]] }],
  ["Counter", "CTU counter — counts X0 pulses", { force: [["X0"]], expect: [["part_counter.CV", "1"], ["Y0", "FALSE"]] }],
  ["Threshold Alarm", "ADD + GT", { force: [["D0", "70"], ["D1", "40"]], expect: [["Y0", "TRUE"]] }],
  ["Edge Detect", "R_TRIG", { force: [["X0"]], expect: [["X0", "TRUE"], ["M0", "FALSE"]] }],
])("%s builds, runs and shows its output", async (name, description, drive) => {
  const { page } = session;
  await openExample(page, description);
  await page.locator(".react-flow__node").first().waitFor();
  await buildAndRun(page);
  for (const [variable] of [...drive.force, ...drive.expect]) await watchRow(page, variable).waitFor();
  for (const [variable, value] of drive.force) await forceWatch(page, variable, value);
  for (const [variable, value] of drive.expect) await expect.poll(() => watchValue(page, variable), { timeout: 5000 }).toBe(value);
  await session.shot(`fbd-example-${name.replace(/\W+/g, "-").toLowerCase()}`);
});
