// The edited program built and run by the real backend: its values in the watch table, then a
// gutter breakpoint where Continue stops with the execution-line marker on it.
import { expect, test } from "vitest";
import {
  clickBreakpointGutter,
  counterProgram,
  cursorLine,
  markedLines,
  sessionPerFile,
  setEditorText,
} from "./st-editor-page";

const session = sessionPerFile();
const page = () => session().page;
const button = (name: string) => page().getByRole("button", { name, exact: true });
const watchValue = (name: string) =>
  page().locator(".watch-row").filter({ has: page().getByRole("cell", { name, exact: true }) }).locator("td").nth(2);

test("Build then Run executes the edited text and shows its values", async () => {
  await setEditorText(page(), counterProgram.replace("limit : INT := 5;", "limit : INT := 1000;"));
  await button("Build").click();
  await expect.poll(() => button("Run").isEnabled(), { timeout: 15_000 }).toBe(true);
  await button("Run").click();

  await expect.poll(() => watchValue("limit").innerText(), { timeout: 10_000 }).toBe("1000");
  const first = Number(await watchValue("count").innerText());
  await expect.poll(async () => Number(await watchValue("count").innerText())).toBeGreaterThan(first);
  expect(await watchValue("done").innerText()).toBe("FALSE");
  await session().shot("st-editor-run");
  await button("Stop").click();
  await page().locator(".runtime-indicator").filter({ hasText: "STOPPED" }).waitFor();
});

test("Continue stops at a gutter breakpoint with the execution-line marker on it", async () => {
  await clickBreakpointGutter(page(), 7);
  await expect.poll(() => markedLines(page(), "breakpoint-marker")).toEqual([7]);
  expect(await markedLines(page(), "execution-line-marker")).toEqual([]);

  await button("Continue").click();
  await expect.poll(() => markedLines(page(), "execution-line-marker")).toEqual([7]);
  await page().locator(".debug-info").filter({ hasText: "Paused at line 7" }).waitFor();
  expect(await cursorLine(page())).toBe(7);
  await session().shot("st-editor-breakpoint");

  // The gutter toggles: a second click removes the breakpoint, the execution line stays.
  await clickBreakpointGutter(page(), 7);
  await expect.poll(() => markedLines(page(), "breakpoint-marker")).toEqual([]);
  expect(await markedLines(page(), "execution-line-marker")).toEqual([7]);
});
