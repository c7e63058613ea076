// The search and cross-reference panels: a hit selects its file and moves the text editor there.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, recordEditorGotos, settled, type Session } from "./harness";

let session: Session;
let gotoLines: () => Promise<number[]>;
beforeAll(async () => {
  session = await openSession();
  const { page } = session;
  await page.locator(".app-layout").waitFor();
  // Every "editor-goto" the page sends, in order.
  gotoLines = await recordEditorGotos(page);
});
afterAll(async () => {
  await session?.close();
});

const activeTab = () => session.page.locator(".editor-tab.active").innerText();

test("an empty panel says how to search; blanks only find nothing", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Search" }).click();
  await page.getByText("Type a query and press Enter or Search").waitFor();
  await page.getByLabel("Search in project").fill("   ");
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await page.getByText("No results", { exact: true }).waitFor();
});

test("a search hit in another file selects that file, then sends editor-goto with its line", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "PROGRAM", exact: true }).click();
  await page.locator(".editor-tab.active", { hasText: "NewProgram.st" }).waitFor();

  const field = page.getByLabel("Search in project");
  await field.fill("counter > 100");
  await field.press("Enter");
  const rows = page.locator(".search-results .result-row");
  await expect.poll(() => rows.allInnerTexts(), settled).toEqual([expect.stringMatching(/^Main\.st:11:8\s+IF counter > 100 THEN$/)]);
  await session.shot("shell-search-results");

  await rows.first().click();
  await expect.poll(activeTab, settled).toContain("Main.st");
  await expect.poll(gotoLines, settled).toEqual([11]);
});

test("the regex switch decides whether the query is a pattern", async () => {
  const { page } = session;
  const field = page.getByLabel("Search in project");
  await field.fill("coun.er :=");
  await field.press("Enter");
  await page.getByText("No results", { exact: true }).waitFor();
  await page.getByLabel("Regex").check();
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await expect.poll(() => page.locator(".search-results .result-row").count(), settled).toBe(2);
});

test("cross-reference lists the declaring, writing and reading lines of a built variable", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Refs" }).click();
  await page.getByText("Select a variable to find all references").waitFor();
  await page.getByRole("button", { name: "Build" }).click();
  await page.getByRole("tab", { name: "Output" }).click();
  await page.getByText(/^Build successful/).waitFor();

  await page.getByLabel("Variable").selectOption("counter");
  await page.getByRole("button", { name: "Find" }).click();
  const rows = page.locator(".xref-row");
  await expect.poll(() => rows.allInnerTexts(), settled).toEqual([
    expect.stringMatching(/^DEC\s*Main\.st:3\s*counter : INT := 0;$/),
    expect.stringMatching(/^W\s*Main\.st:8/),
    expect.stringMatching(/^R\s*Main\.st:8/),
    expect.stringMatching(/^R\s*Main\.st:11/),
    expect.stringMatching(/^W\s*Main\.st:12/),
  ]);
  await session.shot("shell-cross-reference");

  await page.locator(".editor-tab", { hasText: "NewProgram.st" }).click();
  await rows.nth(4).click();
  await expect.poll(activeTab, settled).toContain("Main.st");
  await expect.poll(gotoLines, settled).toEqual([11, 12]);
});

test("a result whose file has been closed does nothing", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Close Main.st" }).click();
  await page.locator(".xref-row").first().click();
  await page.waitForTimeout(200);
  await expect.poll(() => activeTab(), settled).toContain("NewProgram.st");
  await expect.poll(() => gotoLines(), settled).toEqual([11, 12]);
});
