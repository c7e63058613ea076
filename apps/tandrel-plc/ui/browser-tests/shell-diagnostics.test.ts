// The Diagnostics tab after a failed build: counts, badges that move the editor, the AI fix.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, recordEditorGotos, settled, type Session } from "./harness";

let session: Session;
let gotoLines: () => Promise<number[]>;
beforeAll(async () => {
  session = await openSession();
  const { page } = session;
  await page.locator(".app-layout").waitFor();
  gotoLines = await recordEditorGotos(page);
});
afterAll(async () => {
  await session?.close();
});


test("a compile error is counted in red, its badge moves the editor, and Run stays disabled", async () => {
  const { page } = session;
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("\nbogus");
  await page.getByRole("button", { name: "Build" }).click();
  await page.getByRole("tab", { name: "Diagnostics" }).click();
  const row = page.locator(".diagnostic-item").first();
  await row.waitFor();
  const count = page.locator(".bottom-tab", { hasText: "Diagnostics" }).locator("span");
  await expect.poll(() => count.evaluate((el) => getComputedStyle(el).color), settled).toBe("rgb(239, 68, 68)");
  await expect.poll(() => row.locator(".severity").innerText(), settled).toBe("!");
  const [line] = (await row.locator(".location").innerText()).split(":").map(Number);
  expect(line).toBeGreaterThan(0);
  await session.shot("shell-diagnostics");

  await row.locator(".severity").click();
  await expect.poll(gotoLines, settled).toEqual([line]);
  await expect.poll(() => page.getByRole("button", { name: "Run", exact: true }).isDisabled(), settled).toBe(true);
  await page.getByRole("tab", { name: "Output" }).click();
  await page.getByText(/^Build failed: [1-9]\d* errors$/).waitFor();

  await page.getByRole("tab", { name: "Diagnostics" }).click();
  await row.getByRole("button", { name: "Fix" }).click();
  await expect.poll(() => page.locator(".sidebar-right .bottom-tab.active").innerText(), settled).toBe("AI");
});
