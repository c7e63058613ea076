// Several programs open at once, as a user keeps them: two diagram examples, the default
// program, a function block file and a half-written program. A build takes the active program
// and the units of the other files; every panel lists a name once, and every diagnostic names
// its file and leads to it.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { buildAndRun, openExample, openProjectFile, sessionWithFiles } from "./fbd-sfc-helpers";
import { recordEditorGotos, settled } from "./harness";

const gate = [
  "FUNCTION_BLOCK Gate",
  "VAR_INPUT",
  "  X0 : BOOL;",
  "END_VAR",
  "VAR_OUTPUT",
  "  Y0 : BOOL;",
  "END_VAR",
  "Y0 := X0;",
  "END_FUNCTION_BLOCK",
].join("\n");
const shared = "TYPE Mode : (Off, Auto, Manual); END_TYPE";
const draft = ["PROGRAM Draft", "VAR", "  half : INT", "END_VAR", "half := ;", "END_PROGRAM"].join("\n");
const twice = [
  "FUNCTION Twice : INT",
  "VAR_INPUT v : INT; END_VAR",
  "Twice := v * 2;",
  "Twice := nothing_declared;",
  "END_FUNCTION",
].join("\n");

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
beforeAll(async () => {
  session = await sessionWithFiles({ "Gate.st": gate, "Draft.st": draft, "Shared.st": shared });
});
afterAll(async () => {
  await session?.close();
});

const texts = (page: Page, selector: string) => page.locator(selector).allInnerTexts();
const repeated = (names: string[]) => names.filter((name, i) => names.indexOf(name) !== i);

async function selectTab(page: Page, name: string) {
  await page.getByRole("tab", { name, exact: true }).click();
}

test("the active program builds with the units of the other tabs and every panel lists a name once", async () => {
  const { page } = session;
  await openProjectFile(page, "Gate.st");
  await openProjectFile(page, "Draft.st");
  await openProjectFile(page, "Shared.st");
  await openExample(page, "Self-latching motor");
  await openExample(page, "TON timer — output activates");
  await page.locator(".editor-tab", { hasText: "MotorStartStop.fbd" }).click();
  await page.locator(".react-flow__node").first().waitFor();

  // Draft.st does not parse, and Main.st and TimerDelay.fbd are programs of their own: none of
  // them stops the build or lends it a variable. Gate.st's block and Shared.st's types are in.
  await buildAndRun(page);
  await page.locator(".watch-table td", { hasText: /^Y0$/ }).waitFor();
  const watched = await texts(page, ".watch-row td:first-child");
  expect(watched).toEqual(expect.arrayContaining(["X0", "X1", "Y0"]));
  expect(watched).not.toContain("counter");
  expect(repeated(watched)).toEqual([]);
  await session.shot("projects-watch");

  await selectTab(page, "Simulation");
  await page.locator(".sim-name").first().waitFor();
  const simulated = await texts(page, ".sim-name");
  expect(simulated).toEqual(expect.arrayContaining(["X0", "Y0"]));
  expect(repeated(simulated)).toEqual([]);
  await session.shot("projects-simulation");

  await selectTab(page, "Refs");
  const picked = (await texts(page, ".xref-select option")).slice(1);
  expect(picked).toEqual(expect.arrayContaining(["X0", "Y0"]));
  expect(repeated(picked)).toEqual([]);

  await selectTab(page, "I/O");
  const unmapped = await texts(page, ".io-unmapped-btn");
  expect(unmapped).toEqual(expect.arrayContaining(["X0", "Y0"]));
  expect(repeated(unmapped)).toEqual([]);
  await page.getByRole("button", { name: "Stop", exact: true }).click();
});

test("a diagnostic names its file, and a click opens that file at its line", async () => {
  const { page } = session;
  const gotoLines = await recordEditorGotos(page);
  writeFileSync(join(session.app.workDir, "Twice.st"), twice);
  await page.getByRole("button", { name: "Refresh" }).click();
  await openProjectFile(page, "Twice.st");
  await page.locator(".editor-tab", { hasText: "MotorStartStop.fbd" }).click();
  await page.getByRole("button", { name: "Build", exact: true }).click();
  await page.getByRole("tab", { name: /^Diagnostics/ }).click();
  const row = page.locator(".diagnostic-item", { hasText: "nothing_declared" });
  await row.waitFor();
  expect(await row.locator(".diagnostic-file").innerText()).toBe("Twice.st");
  expect(await row.locator(".location").innerText()).toMatch(/^4:/);
  expect(repeated(await texts(page, ".diagnostic-item"))).toEqual([]);
  await expect.poll(() => page.getByRole("button", { name: "Run", exact: true }).isDisabled(), settled).toBe(true);
  await session.shot("projects-diagnostics");

  await row.locator(".diagnostic-file").click();
  await expect.poll(() => page.locator(".editor-tab.active").innerText(), settled).toContain("Twice.st");
  await expect.poll(gotoLines, settled).toEqual([4]);
  await session.shot("projects-diagnostic-opened");
});

test("the editor's live check knows the blocks and functions of the other tabs", async () => {
  const { page } = session;
  // Twice.st, broken on purpose above, would hold every text's code back.
  await page.getByRole("button", { name: "Close Twice.st" }).click();
  const line = ["PROGRAM Line", "VAR g : Gate; y : BOOL; END_VAR", "g(X0 := TRUE);", "y := g.Y0;", "y := 'text';", "END_PROGRAM"];
  writeFileSync(join(session.app.workDir, "Line.st"), line.join("\n"));
  await page.getByRole("button", { name: "Refresh" }).click();
  await openProjectFile(page, "Line.st");
  await page.locator(".editor-tab.active", { hasText: "Line.st" }).waitFor();
  // Checked alone, g.Y0 is an unknown field as well; checked with Gate.st, the one mistake of
  // its own is all there is.
  const underline = page.locator(".st-editor-container .cm-lintRange-error");
  await expect.poll(() => underline.count(), settled).toBe(1);
  const lineOf = await underline.evaluate((el) => [...el.closest(".cm-content")!.children].indexOf(el.closest(".cm-line")!) + 1);
  expect(lineOf).toBe(5);
  await session.shot("projects-live-check");
});
