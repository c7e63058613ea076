// A narrow window: the toolbar scrolls sideways and the run state stays in sight.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, settled, type Session } from "./harness";

let session: Session;
beforeAll(async () => {
  session = await openSession({ width: 760, height: 700 });
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

test("the toolbar scrolls while the run state stays at its end, and controls grow for touch", async () => {
  const { page } = session;
  const toolbar = page.getByRole("toolbar");
  await expect.poll(() => toolbar.evaluate((el) => el.scrollWidth > el.clientWidth), settled).toBe(true);
  const indicator = page.locator(".runtime-indicator");
  const box = (await indicator.boundingBox())!;
  expect(box.x + box.width).toBeLessThanOrEqual(760);
  await expect.poll(() => indicator.innerText(), settled).toBe("STOPPED");

  const build = page.getByRole("button", { name: "Build" });
  expect((await build.boundingBox())!.height).toBeGreaterThanOrEqual(36);
  await session.shot("shell-narrow");
});
