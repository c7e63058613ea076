// The FBD and SFC examples as a user first sees them, in the dark and the light theme: every
// node drawn, the branch handles where the connections meet them, and the help panel readable.
import { afterAll, beforeAll, expect, it } from "vitest";
import { flowNode, openExample, sessionWithFiles } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
beforeAll(async () => {
  session = await sessionWithFiles({});
});
afterAll(async () => {
  await session?.close();
});

const themes = ["dark", "light"] as const;

it.each(themes)("the Conveyor Branch chart in the %s theme", async (theme) => {
  const { page } = session;
  if (theme === "light") await page.getByRole("button", { name: "Toggle theme" }).click();
  await openExample(page, "OR divergence");
  await expect.poll(() => page.locator(".react-flow__node").count()).toBe(12);
  await expect.poll(() => page.locator(".react-flow__edge").count()).toBe(12);
  // The divergence leaves from B0 and B1, the convergence is entered at T0 and T1.
  for (const [id, handles] of [["od1", ["T", "B0", "B1"]], ["oc1", ["T0", "T1", "B"]]] as const) {
    for (const handle of handles) await flowNode(page, id).locator(`.react-flow__handle[data-handleid="${handle}"]`).waitFor();
  }
  await expect(flowNode(page, "s1").locator(".sfc-init").textContent()).resolves.toBe("INIT");
  await page.waitForTimeout(200);
  await session.shot(`sfc-example-conveyor-branch-${theme}`);
});

it("the Timer Delay diagram and the help panel in the light theme", async () => {
  const { page } = session;
  await openExample(page, "TON timer — output activates");
  await flowNode(page, "node-2").locator(".fbd-value").waitFor();
  await expect(flowNode(page, "node-2").locator(".fbd-value").inputValue()).resolves.toBe("T#500MS");
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("F1");
  await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor();
  await page.waitForTimeout(200);
  await session.shot("fbd-example-timer-delay-light");
  await page.getByRole("button", { name: "Close", exact: true }).click();
});
