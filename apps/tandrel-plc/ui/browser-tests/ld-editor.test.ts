// The ladder editor in the real page: key sequences, names, write-back across tab switches and
// drops from the palette.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { openSession, type Session } from "./harness";

let session: Session;
let page: Page;
beforeAll(async () => {
  session = await openSession();
  page = session.page;
  // A missing element fails its step instead of hanging the file.
  page.setDefaultTimeout(10_000);
  await page.locator("#root > *").first().waitFor();
});
afterAll(async () => {
  await session?.close();
});

const grid = () => page.locator(".ld-grid");
const cursorText = () => page.locator(".ld-cursor-pos");
const rows = (rung: number) => page.locator(`.ld-rung[data-rung="${rung}"] .ld-path`);
// The kinds shown in one path row, empty cells as "".
async function rowKinds(rung: number, path: number): Promise<string[]> {
  return rows(rung)
    .nth(path)
    .locator(".ld-cell")
    .evaluateAll((cells) => cells.map((cell) => cell.getAttribute("data-kind") ?? ""));
}

async function newLadderFile(): Promise<void> {
  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "LADDER DIAGRAM" }).click();
  await grid().waitFor();
}

async function press(...keys: string[]): Promise<void> {
  for (const key of keys) await page.keyboard.press(key);
}

async function switchAwayAndBack(ladderTab: Locator): Promise<void> {
  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "PROGRAM", exact: true }).click();
  await ladderTab.click();
  await grid().waitFor();
}

test("an empty file: F5 starts rung 1 at C1, F8 puts a coil in the output column", async () => {
  await newLadderFile();
  await expect(page.locator(".ld-empty-program").textContent()).resolves.toBe(
    "Empty program — press F5 to add a contact or Ctrl+Enter to add a rung",
  );
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("NewLD|0 rungs");
  await session.shot("ld-editor-empty");
  await grid().focus();
  await press("F5");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C1");
  await press("F8");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C5");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "", "", "", "coil"]);
  await expect(page.locator(".ld-rung-count").textContent()).resolves.toBe("1 rung");
});

test("on the output column F5 appends a contact and F9 replaces the coil; on C3 F6 adds a third contact", async () => {
  await press("F5");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C2");
  await press("ArrowRight", "ArrowRight", "ArrowRight", "F9");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C5");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "contact_no", "", "", "coil_set"]);
  await press("ArrowLeft", "ArrowLeft", "F6");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C3");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "contact_no", "contact_nc", "", "coil_set"]);
});

test("six contacts widen the rung; the other path shows empty cells to C6 and its output in C7", async () => {
  await press("F5", "F5", "F5");
  await press("Control+Shift+Enter");
  await expect(cursorText().textContent()).resolves.toBe("R1:P2:C1");
  await press("F7", "F10");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "contact_no", "contact_no", "contact_no", "contact_no", "contact_nc", "coil_set"]);
  expect(await rowKinds(0, 1)).toEqual(["contact_re", "", "", "", "", "", "coil_reset"]);
  await expect(cursorText().textContent()).resolves.toBe("R1:P2:C7");
  // The last path of the last rung: down does nothing.
  await press("ArrowDown");
  await expect(cursorText().textContent()).resolves.toBe("R1:P2:C7");
  await session.shot("ld-editor-parallel");
});

test("ArrowUp from R2:P1:C7 lands on the output column of the rung above", async () => {
  await press("Control+Enter");
  await expect(cursorText().textContent()).resolves.toBe("R2:P1:C1");
  await press("F5", "F5", "F5", "F5", "F5", "F5", "F8");
  await expect(cursorText().textContent()).resolves.toBe("R2:P1:C7");
  await press("ArrowUp");
  await expect(cursorText().textContent()).resolves.toBe("R1:P2:C7");
  // Rung 1 back to four contact columns: remove two contacts of its first path.
  await press("ArrowUp");
  await press("ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft", "Delete", "Delete");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "contact_no", "contact_no", "contact_nc", "coil_set"]);
  await press("ArrowDown", "ArrowDown");
  await expect(cursorText().textContent()).resolves.toBe("R2:P1:C1");
  for (let i = 0; i < 6; i++) await press("ArrowRight");
  await expect(cursorText().textContent()).resolves.toBe("R2:P1:C7");
  await press("ArrowUp");
  await expect(cursorText().textContent()).resolves.toBe("R1:P2:C5");
});

test("typing a name into a TON element names its instance", async () => {
  await press("ArrowDown", "F11");
  await expect(cursorText().textContent()).resolves.toBe("R2:P1:C7");
  await press("Enter");
  const field = page.locator(".ld-name-input");
  await field.waitFor();
  await page.keyboard.type("delay");
  await press("Enter");
  await expect(field.count()).resolves.toBe(0);
  await expect(rows(1).nth(0).locator(".ld-block .ld-block-instance").textContent()).resolves.toBe("delay");
  // Double click opens the field of a contact; Escape keeps what was typed.
  await rows(1).nth(0).locator(".ld-cell").first().dblclick();
  await page.keyboard.type("Start");
  await press("Escape");
  await expect(rows(1).nth(0).locator(".ld-name").first().textContent()).resolves.toBe("Start");
  await session.shot("ld-editor-named");
});

test("the program is written back, also when the tab is left within the delay", async () => {
  const ladderTab = page.getByRole("tab", { name: /NewLD\.ld/ });
  await rows(0).nth(0).locator(".ld-cell").first().click();
  await press("Delete");
  // Leave at once: the pending write must land in the ladder file, not in the new one.
  await switchAwayAndBack(ladderTab);
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "contact_no", "contact_nc", "", "coil_set"]);
  await expect(rows(1).nth(0).locator(".ld-block .ld-block-instance").textContent()).resolves.toBe("delay");
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("2 rungs");
});

test("Escape clears the cursor; then Ctrl+Shift+Enter does nothing and Ctrl+Enter appends a rung", async () => {
  await grid().focus();
  await press("ArrowDown", "Escape");
  await expect(cursorText().count()).resolves.toBe(0);
  await press("Control+Shift+Enter");
  await expect(page.locator(".ld-rung").count()).resolves.toBe(2);
  await press("Control+Enter");
  await expect(page.locator(".ld-rung").count()).resolves.toBe(3);
  await expect(cursorText().textContent()).resolves.toBe("R3:P1:C1");
  // Enter on an empty cell opens nothing, and the keys keep working.
  await press("Enter", "ArrowRight");
  await expect(page.locator(".ld-name-input").count()).resolves.toBe(0);
  await expect(cursorText().textContent()).resolves.toBe("R3:P1:C2");
  await press("ArrowLeft");
});

test("palette: categories filter the rows; a dropped element goes into the cursor's path", async () => {
  await page.getByRole("button", { name: "Coils" }).click();
  await expect(page.locator(".ld-palette-item .ld-palette-label").allTextContents()).resolves.toEqual([
    "Coil",
    "Set Coil",
    "Reset Coil",
    "Toggle Coil",
  ]);
  await page.locator(".ld-palette-item", { hasText: "Toggle Coil" }).dragTo(grid());
  expect(await rowKinds(2, 0)).toEqual(["", "", "", "", "coil_toggle"]);
  await expect(cursorText().textContent()).resolves.toBe("R3:P1:C1");
  await page.getByRole("button", { name: "All" }).click();
  await expect(page.locator(".ld-palette-item").count()).resolves.toBe(16);
  await page.locator(".ld-palette-item", { hasText: "Falling Edge" }).dragTo(grid());
  expect(await rowKinds(2, 0)).toEqual(["contact_fe", "", "", "", "coil_toggle"]);
  await page.locator(".ld-palette-item", { hasText: "CTU" }).dragTo(page.locator(".ld-rung").first());
  expect(await rowKinds(2, 0)).toEqual(["contact_fe", "", "", "", "fb_block"]);
  await expect(rows(2).nth(0).locator(".ld-block text").first().textContent()).resolves.toBe("CTU");
  await session.shot("ld-editor-dropped");
});

test("deleting the only element of the only rung leaves an empty program without a cursor", async () => {
  await newLadderFile();
  await grid().focus();
  await press("F8");
  await expect(cursorText().textContent()).resolves.toBe("R1:P1:C5");
  await press("Backspace");
  await expect(cursorText().count()).resolves.toBe(0);
  await expect(page.locator(".ld-empty-program").count()).resolves.toBe(1);
});

test("files from a folder: a graph-form file opens as rungs; an unreadable one shows its error and is left alone until a new program is started", async () => {
  writeFileSync(join(session.app.workDir, "Broken.ld"), "{ rungs: oops");
  const node = (id: string, elementType: string, variableName?: string) => ({ id, data: { elementType, variableName } });
  const graph = {
    programName: "Old",
    nodes: [node("L", "left_rail"), node("a", "contact_no", "A"), node("b", "contact_nc", "B"), node("q", "coil", "Q"), node("R", "right_rail")],
    edges: [["L", "a"], ["L", "b"], ["a", "q"], ["b", "q"], ["q", "R"]].map(([source, target]) => ({ source, target })),
  };
  writeFileSync(join(session.app.workDir, "Graph.ld"), JSON.stringify(graph));
  await page.getByRole("button", { name: "Open Folder" }).click();
  const chooser = page.locator(".file-chooser");
  const folder = chooser.getByRole("textbox", { name: /Folder/ });
  await folder.fill(session.app.workDir);
  await folder.press("Enter");
  await chooser.getByRole("button", { name: "Open Folder" }).click();
  // The older graph form opens as rungs and is not written back until something changes.
  await page.locator(".file-item", { hasText: "Graph.ld" }).click();
  await grid().waitFor();
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("Old|1 rung");
  expect(await rowKinds(0, 0)).toEqual(["contact_no", "", "", "", "coil"]);
  expect(await rowKinds(0, 1)).toEqual(["contact_nc", "", "", "", "coil"]);
  await page.waitForTimeout(400);
  await expect(page.getByRole("tab", { name: /Graph\.ld/ }).locator(".dot").count()).resolves.toBe(0);
  await session.shot("ld-editor-migrated");

  await page.locator(".file-item", { hasText: "Broken.ld" }).click();
  const error = page.getByRole("alert");
  await error.waitFor();
  await expect(error.textContent()).resolves.toContain("The text is not JSON: ");
  await expect(error.textContent()).resolves.toContain("{ rungs: oops");
  await session.shot("ld-editor-unreadable");
  // Keys do nothing and nothing is written back: the tab never counts as changed.
  await page.keyboard.press("F5");
  await page.waitForTimeout(400);
  const tab = page.getByRole("tab", { name: /Broken\.ld/ });
  await expect(tab.locator(".dot").count()).resolves.toBe(0);

  await error.getByRole("button", { name: /^Start a new/ }).click();
  await grid().waitFor();
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("Broken|0 rungs");
  await expect.poll(() => tab.locator(".dot").count()).toBe(1);
});
