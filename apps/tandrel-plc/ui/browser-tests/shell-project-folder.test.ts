// The in-page chooser (the page runs in a browser, without native dialogs): open a folder, then
// save and open a project; the project tree shows only program files.
import { mkdirSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, settled, type Session } from "./harness";

let session: Session;
let project: string;
beforeAll(async () => {
  session = await openSession();
  project = join(session.app.workDir, "plant");
  mkdirSync(join(project, "lib"), { recursive: true });
  writeFileSync(join(project, "a.st"), "PROGRAM A\nEND_PROGRAM");
  writeFileSync(join(project, "b.md"), "# notes");
  writeFileSync(join(project, "notes.TXT"), "upper-case extension");
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

const chooser = (title: string) => session.page.getByRole("dialog", { name: title });

test("Open Folder lists folders only and opens the chosen one; the tree shows a.st alone", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Open Folder" }).click();
  const dialog = chooser("Open Project Folder");
  await dialog.getByLabel("Folder path").fill(session.app.workDir);
  await dialog.getByLabel("Folder path").press("Enter");
  await expect.poll(() => dialog.getByRole("option").allInnerTexts(), settled).toEqual(["plant"]);
  await dialog.getByRole("option", { name: "plant" }).dblclick();
  await expect.poll(() => dialog.getByRole("option").allInnerTexts(), settled).toEqual(["lib"]);
  await session.shot("shell-chooser-folder");
  await dialog.getByRole("button", { name: "Open Folder" }).click();
  await expect.poll(() => dialog.count(), settled).toBe(0);

  const items = page.locator(".sidebar-left .file-item");
  await expect.poll(() => items.allInnerTexts(), settled).toEqual([expect.stringMatching(/^ST\s*a\.st$/)]);
  await page.getByRole("button", { name: "Refresh" }).waitFor();
  await items.first().click();
  await page.locator(".editor-tab.active", { hasText: "a.st" }).waitFor();
  await expect.poll(() => page.locator(".sidebar-left .file-item.active").count(), settled).toBe(1);
  await session.shot("shell-project-tree");
});

test("Save then Open a project, both starting in the project folder", async () => {
  const { page } = session;
  await page.getByRole("toolbar").getByRole("button", { name: "Save", exact: true }).click();
  const save = chooser("Save Project As");
  await expect.poll(() => save.getByLabel("Folder path").inputValue(), settled).toBe(project);
  await save.getByLabel("File name").fill("line");
  await save.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(() => existsSync(join(project, "line.tandrl")), settled).toBe(true);

  await page.getByRole("toolbar").getByRole("button", { name: "Open", exact: true }).click();
  const open = chooser("Open Project");
  await expect.poll(() => open.getByRole("option").allInnerTexts(), settled).toEqual(["lib", "line.tandrl"]);
  await expect.poll(() => open.getByRole("button", { name: "Open", exact: true }).isDisabled(), settled).toBe(true);
  await session.shot("shell-chooser-open-project");
  await open.getByRole("option", { name: "line.tandrl" }).click();
  await open.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("tab", { name: "Runtime Log" }).click();
  await page.getByText(/Loaded project \(2 files, v0\.4\)/).waitFor();
});

test("a loaded project's active tab is in view, even at the end of a long row of tabs", async () => {
  const { page } = session;
  const files = Array.from({ length: 16 }, (_, i) => ({
    name: `Station${i + 1}.st`,
    path: join(project, `Station${i + 1}.st`),
    content: `PROGRAM Station${i + 1}\nEND_PROGRAM`,
    is_active: i === 15,
  }));
  writeFileSync(
    join(project, "stations.tandrl"),
    JSON.stringify({ version: "0.4", files, scan_cycle_ms: 10, max_cycle_ms: 1000, created_at: "2026-12-18T12:00:00.000Z" }),
  );
  await page.getByRole("toolbar").getByRole("button", { name: "Open", exact: true }).click();
  const open = chooser("Open Project");
  await open.getByRole("option", { name: "stations.tandrl" }).click();
  await open.getByRole("button", { name: "Open", exact: true }).click();
  const active = page.locator(".editor-tab.active", { hasText: "Station16.st" });
  await active.waitFor();
  const strip = (await page.locator(".editor-tabs").boundingBox())!;
  await expect
    .poll(async () => {
      const tab = (await active.boundingBox())!;
      return tab.x >= strip.x && tab.x + tab.width <= strip.x + strip.width + 1;
    }, settled)
    .toBe(true);
  await session.shot("shell-project-active-tab");
});

test("a folder path that names a file shows the system's error and chooses nothing", async () => {
  const { page } = session;
  await page.getByRole("toolbar").getByRole("button", { name: "Open", exact: true }).click();
  const open = chooser("Open Project");
  await open.getByLabel("Folder path").fill(join(project, "a.st"));
  await open.getByLabel("Folder path").press("Enter");
  await open.getByText(/Not a directory/).waitFor();
  await open.getByRole("button", { name: "Up one folder" }).click();
  await expect.poll(() => open.getByLabel("Folder path").inputValue(), settled).toBe(project);
  await page.keyboard.press("Escape");
  await expect.poll(() => open.count(), settled).toBe(0);
});
