// A ladder program built in the editor, compiled and run by the real backend, its coil in the
// watch table; and a built-in example opened from the Examples dialog.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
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

async function nameCursorElement(name: string): Promise<void> {
  await page.keyboard.press("Enter");
  await page.locator(".ld-name-input").waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
}

const watchValue = (variable: string) =>
  page.locator(".watch-row", { has: page.locator(`td[title="${variable}"]`) }).locator("td").nth(2);

test("a rung drawn with the keys builds, runs and drives its coil", async () => {
  // Only the ladder file takes part in the build.
  for (const close of await page.getByRole("button", { name: /^Close / }).all()) await close.click();
  await page.getByRole("button", { name: "New File" }).click();
  await page.getByRole("button", { name: "LADDER DIAGRAM" }).click();
  await page.locator(".ld-grid").focus();
  await page.keyboard.press("F6");
  await nameCursorElement("Stop");
  await page.keyboard.press("F8");
  await nameCursorElement("Lamp");
  await expect(page.locator(".ld-name").allTextContents()).resolves.toEqual(["Stop", "Lamp"]);

  await page.getByRole("button", { name: "Build" }).click();
  await page.locator(".bottom-tab", { hasText: "Output" }).click();
  await expect.poll(() => page.locator(".bottom-content").textContent(), { timeout: 10_000 }).toMatch(/successful/i);
  await page.getByRole("button", { name: "Run", exact: true }).click();
  await expect.poll(() => watchValue("Lamp").textContent(), { timeout: 10_000 }).toBe("TRUE");
  await expect(watchValue("Stop").textContent()).resolves.toBe("FALSE");
  await session.shot("ld-run-watch");
  await page.getByRole("button", { name: "Stop", exact: true }).click();
});

test("the Timer Delay example opens as TimerDelay.ld with its TON labelled delay in column 5", async () => {
  await page.getByRole("button", { name: "Examples" }).click();
  await page.getByRole("button", { name: /^Timer Delay (Timer — )?X0 input triggers/ }).click();
  await expect(page.getByRole("tab", { name: /TimerDelay\.ld/ }).getAttribute("aria-selected")).resolves.toBe("true");
  const firstRow = page.locator('.ld-rung[data-rung="0"] .ld-path').first();
  const cells = firstRow.locator(".ld-cell");
  await expect(cells.nth(4).getAttribute("data-kind")).resolves.toBe("fb_block");
  await expect(cells.nth(4).locator(".ld-block-instance").textContent()).resolves.toBe("delay");
  await expect(page.locator(".ld-header").textContent()).resolves.toContain("TimerDelay|2 rungs");
  await session.shot("ld-example-timer-delay");
  await page.getByRole("button", { name: "Toggle theme" }).click();
  await page.locator('.ld-rung[data-rung="1"] .ld-cell').first().click();
  await session.shot("ld-example-timer-delay-light");
});
