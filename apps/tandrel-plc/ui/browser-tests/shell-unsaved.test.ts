// Unsaved work is never lost without a question: a reload brings the open files back with their
// unsaved texts (the page asks before it goes), and closing a modified tab asks to save, discard
// or cancel.
import type { Dialog } from "playwright-core";
import { afterEach, expect, test } from "vitest";
import { openProjectFile, sessionWithFiles } from "./fbd-sfc-helpers";
import { settled } from "./harness";
import { editorText, setEditorText } from "./st-editor-page";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
afterEach(async () => {
  await session?.close();
});

const program = (name: string, body: string) => `PROGRAM ${name}\nVAR x : INT; END_VAR\n${body}\nEND_PROGRAM`;
// Each tab's name, without its close control.
const tabs = async () => (await session.page.locator(".editor-tab").allInnerTexts()).map((text) => text.split("\n")[0]);

test("a reload asks first and brings back the open files with their unsaved texts", async () => {
  session = await sessionWithFiles({ "Pump.st": program("Pump", "x := 1;") });
  const { page } = session;
  await openProjectFile(page, "Pump.st");
  await page.locator(".editor-tab.active", { hasText: "Pump.st" }).waitFor();
  await setEditorText(page, program("Pump", "x := 2; (* not saved yet *)"));
  await page.locator(".editor-tab.active .dot").waitFor();

  const asked: string[] = [];
  page.on("dialog", (dialog: Dialog) => {
    asked.push(dialog.type());
    void dialog.accept();
  });
  await page.reload();
  expect(asked).toEqual(["beforeunload"]);
  await page.locator(".editor-tab.active", { hasText: "Pump.st" }).waitFor();
  expect(await tabs()).toEqual(["Main.st", "Pump.st"]);
  await expect.poll(() => editorText(page), settled).toContain("not saved yet");
  expect(await page.locator(".editor-tab.active .dot").count()).toBe(1);
  // The folder is open again, and saving writes where the file came from.
  await page.locator(".file-item", { hasText: "Pump.st" }).waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(() => session.onDisk("Pump.st"), settled).toContain("not saved yet");
  await session.shot("unsaved-after-reload");
});

test("closing a modified tab asks: cancel keeps it, save writes and closes, don't save drops it", async () => {
  session = await sessionWithFiles({ "A.st": program("A", "x := 1;"), "B.st": program("B", "x := 1;") });
  const { page } = session;
  for (const name of ["A.st", "B.st"]) {
    await openProjectFile(page, name);
    await page.locator(".editor-tab.active", { hasText: name }).waitFor();
    await setEditorText(page, program(name[0], `x := 3; (* ${name} edited *)`));
    await page.locator(".editor-tab.active .dot").waitFor();
  }
  const dialog = page.getByRole("dialog");

  await page.getByRole("button", { name: "Close A.st" }).click();
  await expect.poll(() => dialog.locator("h3").innerText(), settled).toBe("Save changes to A.st?");
  await session.shot("unsaved-close-question");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  expect(await dialog.count()).toBe(0);
  expect(await tabs()).toEqual(["Main.st", "A.st", "B.st"]);

  await page.getByRole("button", { name: "Close A.st" }).click();
  await dialog.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(tabs, settled).toEqual(["Main.st", "B.st"]);
  expect(session.onDisk("A.st")).toContain("A.st edited");

  await page.getByRole("button", { name: "Close B.st" }).click();
  await dialog.getByRole("button", { name: "Don't Save" }).click();
  await expect.poll(tabs, settled).toEqual(["Main.st"]);
  expect(session.onDisk("B.st")).not.toContain("edited");

  // An unmodified tab closes without a question.
  await openProjectFile(page, "B.st");
  await page.getByRole("button", { name: "Close B.st" }).click();
  await expect.poll(tabs, settled).toEqual(["Main.st"]);
  expect(await dialog.count()).toBe(0);
});

