// Keyboard shortcuts, the New File and Examples dialogs, and keys that must not reload the page.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, recordCommands, settled, type Session } from "./harness";

let session: Session;
let sent: string[];
beforeAll(async () => {
  session = await openSession({ beforeOpen: (page) => (sent = recordCommands(page)) });
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

const dialog = () => session.page.getByRole("dialog");
const activeTab = () => session.page.locator(".editor-tab.active").innerText();
const bottomTab = () => session.page.locator(".bottom-panel .bottom-tab.active").innerText();

// Somewhere that takes no text, so the page's own shortcuts apply.
async function focusNeutral() {
  await session.page.locator(".sidebar-header").first().click();
}

async function logLines(): Promise<string[]> {
  const { page } = session;
  await page.getByRole("tab", { name: "Runtime Log" }).click();
  return page.locator(".bottom-content .log-line").allInnerTexts();
}

test("Escape with no dialog open changes nothing", async () => {
  await focusNeutral();
  await session.page.keyboard.press("Escape");
  await expect.poll(() => dialog().count(), settled).toBe(0);
  await expect.poll(() => bottomTab(), settled).toBe("Diagnostics");
});

test("New File: a click inside keeps it, Escape and a click outside close it, a choice creates the file", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "New File" }).click();
  await expect.poll(() => dialog().getAttribute("aria-modal"), settled).toBe("true");
  await expect.poll(() => page.getByRole("dialog", { name: "New File" }).count(), settled).toBe(1);
  await session.shot("shell-new-file-dialog");

  await page.getByRole("heading", { name: "New File" }).click();
  await expect.poll(() => dialog().count(), settled).toBe(1);
  await page.keyboard.press("Escape");
  await expect.poll(() => dialog().count(), settled).toBe(0);

  await page.getByRole("button", { name: "New File" }).click();
  await page.mouse.click(5, 300);
  await expect.poll(() => dialog().count(), settled).toBe(0);

  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "FUNCTION_BLOCK" }).click();
  await expect.poll(() => dialog().count(), settled).toBe(0);
  await page.locator(".editor-tab.active", { hasText: "NewFB.st" }).waitFor();
});

test("Examples toggles from its button and opens the chosen example in a new tab", async () => {
  const { page } = session;
  const examples = page.getByRole("button", { name: "Examples" });
  await examples.click();
  const box = page.getByRole("dialog", { name: "Example Programs" });
  // The Structured Text samples come first.
  const trafficLight = box.getByRole("button", { name: /Traffic Light/ }).first();
  await trafficLight.waitFor();
  for (const heading of ["FBD DIAGRAMS", "LADDER DIAGRAMS", "SFC DIAGRAMS"]) {
    await expect.poll(() => box.getByText(heading, { exact: true }).count(), settled).toBe(1);
  }
  // Ladder samples carry a category, shown before the description like the text samples'.
  const ladder = box.locator(".example-group", { hasText: "LADDER DIAGRAMS" });
  const motor = ladder.getByRole("button", { name: /Motor Start\/Stop/ }).locator(".example-detail");
  await expect.poll(() => motor.innerText(), settled).toBe("Logic — Self-latching circuit: X0 start, X1 stop, Y0 motor");
  await session.shot("shell-examples-dialog");
  await examples.click({ force: true });
  await expect.poll(() => dialog().count(), settled).toBe(0);

  await examples.click();
  await trafficLight.click();
  await expect.poll(() => dialog().count(), settled).toBe(0);
  await expect.poll(() => activeTab(), settled).toContain("TrafficLight.st");
});

test("Cmd/Ctrl+Shift+F and +A select the Search and AI tabs; Ctrl+B builds", async () => {
  const { page } = session;
  await focusNeutral();
  await page.keyboard.press("Control+Shift+F");
  await expect.poll(() => bottomTab(), settled).toBe("Search");
  await page.keyboard.press("Meta+Shift+A");
  await expect.poll(() => page.locator(".sidebar-right .bottom-tab.active").innerText(), settled).toBe("AI");
  await page.getByRole("tab", { name: "Watch" }).click();

  await page.locator(".editor-tab", { hasText: "Main.st" }).click();
  await focusNeutral();
  await page.keyboard.press("Control+b");
  await page.getByRole("tab", { name: "Output" }).click();
  await page.getByText(/^Build successful: \d+ POU, \d+ variables$/).waitFor();
  await expect.poll(() => page.getByRole("button", { name: "Run", exact: true }).isEnabled(), settled).toBe(true);
});

test("Ctrl+S saves only the active file; Ctrl+Shift+S saves the project", async () => {
  const { page } = session;
  const workDir = session.app.workDir;
  await focusNeutral();
  await page.keyboard.press("Control+s");
  // A file made in the page has no folder yet: the first save asks where to put it.
  const chooser = page.getByRole("dialog", { name: "Save Main.st" });
  await chooser.waitFor();
  await chooser.getByLabel("Folder path").fill(workDir);
  await chooser.getByLabel("Folder path").press("Enter");
  await expect.poll(() => chooser.getByLabel("File name").inputValue(), settled).toBe("Main.st");
  await chooser.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(() => existsSync(join(workDir, "Main.st")), settled).toBe(true);
  expect(readFileSync(join(workDir, "Main.st"), "utf8")).toMatch(/^PROGRAM Main\n/);
  await expect.poll(() => logLines(), settled).toContain("[system] Saved Main.st");
  expect(sent.filter((c) => c === "save_project")).toEqual([]);

  await focusNeutral();
  await page.keyboard.press("Control+Shift+S");
  const projectChooser = page.getByRole("dialog", { name: "Save Project As" });
  await projectChooser.waitFor();
  await projectChooser.getByLabel("Folder path").fill(workDir);
  await projectChooser.getByLabel("Folder path").press("Enter");
  await projectChooser.getByLabel("File name").fill("line");
  await projectChooser.getByLabel("File name").press("Enter");
  await expect.poll(() => existsSync(join(workDir, "line.tandrl")), settled).toBe(true);
  expect(sent.filter((c) => c === "save_file")).toEqual(["save_file"]);
});

test("Ctrl+Z undoes a setting outside text fields; inside a field it is left to the field", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Watch" }).click();
  const scan = page.locator(".sidebar-right .scan-cycle-input").first();
  await scan.fill("20");
  await scan.press("Enter");
  await expect.poll(() => scan.inputValue(), settled).toBe("20");

  const search = page.getByRole("tab", { name: "Search" });
  await search.click();
  const field = page.getByLabel("Search in project");
  await field.fill("abc");
  await field.press("Control+z");
  await field.press("Control+Shift+Z");
  await expect.poll(() => scan.inputValue(), settled).toBe("20");

  await focusNeutral();
  await page.keyboard.press("Control+z");
  await expect.poll(() => scan.inputValue(), settled).toBe("10");
  await page.keyboard.press("Control+Shift+z");
  await expect.poll(() => scan.inputValue(), settled).toBe("20");
});

test("F5 means Continue and never reloads; Ctrl+R never reloads; F5 in a diagram goes to its editor", async () => {
  const { page } = session;
  // Headless Chromium has no reload keys of its own, so what proves the page safe is that the
  // key's default action was cancelled by the time the press is done.
  await page.evaluate(() => {
    const kept: string[] = [];
    (window as unknown as { cancelled: string[] }).cancelled = kept;
    const modifiers = ["Control", "Shift", "Meta", "Alt"];
    window.addEventListener("keydown", (e) => {
      if (e.defaultPrevented && !modifiers.includes(e.key)) kept.push(`${e.ctrlKey ? "Ctrl+" : ""}${e.key}`);
    });
  });
  const cancelled = () => page.evaluate(() => (window as unknown as { cancelled: string[] }).cancelled.slice());
  await page.locator(".editor-tab", { hasText: "Main.st" }).click();
  await focusNeutral();
  const before = sent.filter((c) => c === "continue_execution").length;
  await page.keyboard.press("F5");
  await expect.poll(() => sent.filter((c) => c === "continue_execution").length, settled).toBe(before + 1);
  await page.keyboard.press("Control+r");
  await page.keyboard.press("F11");
  await expect.poll(() => sent.includes("step_instruction"), settled).toBe(true);
  await page.waitForTimeout(300);
  await expect.poll(cancelled, settled).toEqual(["F5", "Ctrl+r", "F11"]);

  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "FBD DIAGRAM" }).click();
  await page.locator(".editor-tab.active", { hasText: "NewFBD.fbd" }).waitFor();
  await focusNeutral();
  const continues = sent.filter((c) => c === "continue_execution").length;
  await page.keyboard.press("F5");
  await page.keyboard.press("Control+Shift+F");
  await expect.poll(() => bottomTab(), settled).toBe("Search");
  await page.waitForTimeout(300);
  expect(sent.filter((c) => c === "continue_execution").length).toBe(continues);
  await expect.poll(cancelled, settled).toEqual(["F5", "Ctrl+r", "F11", "F5", "Ctrl+F"]);
});
