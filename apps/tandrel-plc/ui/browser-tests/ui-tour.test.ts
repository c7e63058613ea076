// The whole interface at the desktop window's sizes, in both themes, with a program built,
// running and paused: every right and bottom tab, both dialogs and a diagram example. Besides the
// pictures it checks what a cramped layout breaks first: the toolbar must fit without scrolling,
// and the watch table must show a type name whole.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { clickBreakpointGutter } from "./st-editor-page";
import { BENCH_PROGRAM, replaceProgram, selectTab } from "./run-panels-session";
import { openSession, settled, type Session } from "./harness";

const rightTabs = ["Watch", "I/O", "Target", "AI", "Refs"];
const bottomTabs = ["Diagnostics", "Runtime Log", "Output", "Timing", "Histogram", "Search", "Simulation"];

const slug = (text: string) => text.toLowerCase().replace(/[^a-z0-9]+/g, "-");

describe.each([
  [1200, 800],
  [1440, 900],
])("at %i×%i", (width, height) => {
  let session: Session;
  const name = (what: string) => `tour-${width}-${what}`;
  const button = (label: string) => session.page.getByRole("button", { name: label, exact: true });

  beforeAll(async () => {
    session = await openSession({ width, height });
    await session.page.locator(".app-layout").waitFor();
  });
  afterAll(async () => {
    await session?.close();
  });

  test("a build error marks its line apart from a breakpoint", async () => {
    const { page } = session;
    await replaceProgram(page, BENCH_PROGRAM.replace("Y0 := X0;", "Y0 := X0 +;"));
    await button("Build").click();
    await clickBreakpointGutter(page, 9);
    await page.locator(".diagnostic-item").first().waitFor();
    await page.locator(".cm-lint-marker-error").first().waitFor();
    await session.shot(name("diagnostics"));
  });

  test("paused, the toolbar fits and keeps its run state in sight", async () => {
    const { page } = session;
    await replaceProgram(page, BENCH_PROGRAM);
    // The live check clears the marker of the mended line.
    await expect.poll(() => page.locator(".cm-lint-marker").count(), settled).toBe(0);
    await button("Build").click();
    await expect.poll(() => button("Run").isEnabled(), settled).toBe(true);
    // Continue pauses a loaded program, so it runs and stops once first.
    await button("Run").click();
    await button("Stop").click();
    await page.locator(".runtime-indicator").filter({ hasText: "STOPPED" }).waitFor();
    await clickBreakpointGutter(page, 8);
    await button("Continue").click();
    await page.locator(".debug-info").filter({ hasText: /^Paused at line \d+$/ }).waitFor();
    const toolbar = page.locator(".toolbar");
    const overflow = () => toolbar.evaluate((el) => el.scrollWidth - el.clientWidth);
    await expect.poll(overflow, settled).toBeLessThanOrEqual(0);
    // Nothing of the toolbar is squeezed below its own width.
    const squeezed = await toolbar.evaluate((el) =>
      [...el.children].filter((child) => child.scrollWidth > child.clientWidth + 1).map((child) => child.textContent),
    );
    expect(squeezed).toEqual([]);
    await session.shot(name("paused"));
  });

  test("the watch table shows type names whole at the default sidebar width", async () => {
    const { page } = session;
    await selectTab(page, "Watch");
    const types = page.locator(".watch-table .watch-type");
    await expect.poll(() => types.count(), settled).toBeGreaterThan(0);
    const cut = await types.evaluateAll((cells) =>
      cells.filter((cell) => cell.scrollWidth > cell.clientWidth).map((cell) => cell.textContent),
    );
    expect(cut).toEqual([]);
  });

  test.each(["dark", "light"])("every tab in the %s theme", async (theme) => {
    const { page } = session;
    const current = await page.evaluate(() => document.documentElement.dataset.theme);
    if (current !== theme) await page.getByRole("button", { name: "Toggle theme" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme), settled).toBe(theme);
    for (const tab of rightTabs) {
      await selectTab(page, tab);
      await session.shot(name(`${theme}-right-${slug(tab)}`));
    }
    await selectTab(page, "Watch");
    for (const tab of bottomTabs) {
      await page.locator(".bottom-tabs").getByRole("tab", { name: new RegExp(`^${tab}`) }).click();
      await session.shot(name(`${theme}-bottom-${slug(tab)}`));
    }
  });

  test("both dialogs and a diagram example", async () => {
    const { page } = session;
    await button("New File").click();
    await page.getByRole("dialog", { name: "New File" }).waitFor();
    await session.shot(name("new-file-dialog"));
    await page.keyboard.press("Escape");
    await button("Examples").click();
    const examples = page.getByRole("dialog", { name: "Example Programs" });
    await examples.getByText("LADDER DIAGRAMS", { exact: true }).waitFor();
    await session.shot(name("examples-dialog"));
    await examples.getByRole("button", { name: /Motor Start\/Stop/ }).last().click();
    await expect.poll(() => page.locator(".editor-tab.active").innerText(), settled).toContain(".ld");
    await session.shot(name("ladder-example"));
    await button("Examples").click();
    await examples.locator(".example-group", { hasText: "FBD DIAGRAMS" }).getByRole("button").first().click();
    await expect.poll(() => page.locator(".editor-tab.active").innerText(), settled).toContain(".fbd");
    await session.shot(name("fbd-example"));
  });
});
