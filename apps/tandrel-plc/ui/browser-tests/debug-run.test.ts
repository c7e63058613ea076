// Debugging the default program as a user does: a breakpoint set while it runs pauses it on
// that line, Step Into moves the marker and the values line by line, Continue lets it run on,
// Stop ends it with the last values on show.
import { expect, test } from "vitest";
import { settled } from "./harness";
import { clickBreakpointGutter, markedLines, sessionPerFile } from "./st-editor-page";

const session = sessionPerFile();
const page = () => session().page;
const button = (name: string) => page().getByRole("button", { name, exact: true });
const watchValue = (name: string) =>
  page().locator(".watch-row").filter({ has: page().getByRole("cell", { name, exact: true }) }).locator("td").nth(2);
const counter = async () => Number(await watchValue("counter").innerText());
const indicator = () => page().locator(".runtime-indicator").innerText();
const pausedText = () => page().locator(".debug-info").allInnerTexts();
const executionLine = () => markedLines(page(), "execution-line-marker");

test("a breakpoint pauses the running program, steps move the line and the values, Continue and Stop end it", async () => {
  await button("Build").click();
  await expect.poll(() => button("Run").isEnabled(), settled).toBe(true);
  expect(await button("Continue").isEnabled()).toBe(false);
  expect(await button("Step Into").isEnabled()).toBe(false);
  await button("Run").click();
  await expect.poll(counter, settled).toBeGreaterThan(0);
  expect(await indicator()).toContain("RUNNING");

  // Line 8 is "counter := counter + 1;": the run pauses before it.
  await clickBreakpointGutter(page(), 8);
  await expect.poll(executionLine, settled).toEqual([8]);
  await expect.poll(indicator, settled).toContain("PAUSED");
  expect(await pausedText()).toEqual(["Paused at line 8"]);
  expect(await button("Continue").isEnabled()).toBe(true);
  expect(await button("Stop").isVisible()).toBe(true);
  const atPause = await counter();
  await session().shot("debug-run-paused");

  // Step Into runs line 8 and stands before the next line with code (11); from there, the end
  // of the scan comes next, and the step stands at the first line of the next scan (7).
  await button("Step Into").click();
  await expect.poll(executionLine, settled).toEqual([11]);
  await expect.poll(counter, settled).toBe(atPause + 1);
  expect(await pausedText()).toEqual(["Paused at line 11"]);
  await session().shot("debug-run-step-1");
  await button("Step Into").click();
  await expect.poll(executionLine, settled).toEqual([7]);
  expect(await pausedText()).toEqual(["Paused at line 7"]);
  expect(await counter()).toBe(atPause + 1);
  expect(await indicator()).toContain("PAUSED");
  await session().shot("debug-run-step-2");

  // Without the breakpoint, Continue lets the program cycle again.
  await clickBreakpointGutter(page(), 8);
  await expect.poll(() => markedLines(page(), "breakpoint-marker")).toEqual([]);
  await button("Continue").click();
  await expect.poll(indicator, settled).toContain("RUNNING");
  await expect.poll(executionLine, settled).toEqual([]);
  expect(await pausedText()).toEqual([]);
  await expect.poll(counter, settled).toBeGreaterThan(atPause + 2);
  await session().shot("debug-run-continued");

  await button("Stop").click();
  await expect.poll(indicator, settled).toContain("STOPPED");
  const last = await counter();
  expect(await executionLine()).toEqual([]);
  expect(await button("Continue").isEnabled()).toBe(true); // a scan on to a breakpoint
  await session().shot("debug-run-stopped");

  // The value on show is the stopped runtime's own: one more scan goes on from it (the program
  // counts to 101 and starts again at 0, so no bound on the value itself holds).
  await button("Single Scan").click();
  await expect.poll(counter, settled).toBe(last + 1 > 100 ? 0 : last + 1);
});
