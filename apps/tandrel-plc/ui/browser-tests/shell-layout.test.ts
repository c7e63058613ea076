// The shell on a fresh start: toolbar, tree, tabs, panes and their drag handles.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, settled, type Session } from "./harness";

let session: Session;
beforeAll(async () => {
  session = await openSession();
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

test("a fresh start shows Run disabled, STOPPED, Main.st and an empty Diagnostics tab", async () => {
  const { page } = session;
  expect(page.url()).toContain("token=");
  await expect.poll(() => page.getByRole("button", { name: "Run", exact: true }).isDisabled(), settled).toBe(true);
  await expect.poll(() => page.locator(".runtime-indicator").innerText(), settled).toBe("STOPPED");
  await expect.poll(() => page.locator(".sidebar-left .file-item").allInnerTexts(), settled).toEqual(["Main.st"]);
  await expect.poll(() => page.locator(".editor-tab").allInnerTexts(), settled).toEqual([expect.stringContaining("Main.st")]);
  const selected = page.locator(".bottom-panel .bottom-tab.active");
  await expect.poll(() => selected.innerText(), settled).toBe("Diagnostics");
  await expect.poll(() => page.locator(".bottom-content").innerText(), settled).toBe("No diagnostics");
  await expect.poll(() => page.locator(".sidebar-right .bottom-tab.active").innerText(), settled).toBe("Watch");
  await expect.poll(() => page.locator(".sidebar-right .sidebar-header").allInnerTexts(), settled).toEqual([
    "RUNTIME",
    "WATCH TABLE",
  ]);
  await session.shot("shell-fresh-start");
});

async function widthOf(selector: string, axis: "width" | "height" = "width") {
  const box = await session.page.locator(selector).boundingBox();
  return Math.round(box![axis]);
}

async function drag(handleLabel: string, dx: number, dy: number) {
  const { page } = session;
  const box = (await page.getByRole("separator", { name: handleLabel }).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 20 });
  await page.mouse.up();
}

test("panes start at their defaults and stay within their limits while dragged", async () => {
  await expect.poll(() => widthOf(".sidebar-left"), settled).toBe(220);
  await expect.poll(() => widthOf(".sidebar-right"), settled).toBe(280);
  await expect.poll(() => widthOf(".bottom-panel", "height"), settled).toBe(200);

  await drag("Resize project tree", 400, 0);
  await expect.poll(() => widthOf(".sidebar-left"), settled).toBe(500);
  await drag("Resize project tree", -120, 0);
  await expect.poll(() => widthOf(".sidebar-left"), settled).toBe(380);
  await drag("Resize project tree", -600, 0);
  await expect.poll(() => widthOf(".sidebar-left"), settled).toBe(140);

  await drag("Resize bottom panel", 0, 300);
  await expect.poll(() => widthOf(".bottom-panel", "height"), settled).toBe(100);
  await drag("Resize bottom panel", 0, -150);
  await expect.poll(() => widthOf(".bottom-panel", "height"), settled).toBe(250);

  await drag("Resize right sidebar", 300, 0);
  await expect.poll(() => widthOf(".sidebar-right"), settled).toBe(180);
  await drag("Resize right sidebar", -500, 0);
  await expect.poll(() => widthOf(".sidebar-right"), settled).toBe(500);

  // The drag leaves the page as it was: normal cursor, text selectable.
  const body = await session.page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect]);
  expect(body).toEqual(["", ""]);
  await session.shot("shell-panes-resized");
});

test("each right tab shows its panels under their headers", async () => {
  const { page } = session;
  const headers = () => page.locator(".sidebar-right .sidebar-header").allInnerTexts();
  for (const [tab, expected] of [
    ["I/O", ["I/O DRIVER", "I/O MAPPINGS"]],
    ["Target", ["TARGET DEVICE"]],
    ["AI", []],
    ["Refs", ["CROSS-REFERENCE"]],
    ["Watch", ["RUNTIME", "WATCH TABLE"]],
  ] as const) {
    await page.getByRole("tab", { name: tab, exact: true }).click();
    await expect.poll(headers, settled).toEqual(expected);
    await session.shot(`shell-right-tab-${tab.replace("/", "").toLowerCase()}`);
  }
});

test("the runtime log follows new lines unless the user scrolled back", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Runtime Log" }).click();
  const content = page.locator(".bottom-content");
  const atEnd = () => content.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2);
  const scan = page.getByRole("button", { name: "Single Scan" });
  // Without a build every scan is refused and logged.
  for (let i = 0; i < 20; i++) await scan.click();
  await expect.poll(() => page.locator(".log-line").count(), settled).toBe(20);
  await expect.poll(() => content.evaluate((el) => el.scrollHeight > el.clientHeight), settled).toBe(true);
  await expect.poll(atEnd, settled).toBe(true);

  await content.evaluate((el) => (el.scrollTop = 0));
  await scan.click();
  await expect.poll(() => page.locator(".log-line").count(), settled).toBe(21);
  expect(await content.evaluate((el) => el.scrollTop)).toBe(0);
  await session.shot("shell-runtime-log");
});

test("a lost link to the backend shows a quiet bar", async () => {
  const { page, app } = session;
  await expect.poll(() => page.locator(".connection-bar").count(), settled).toBe(0);
  const exited = new Promise((resolve) => app.process.once("exit", resolve));
  app.process.kill("SIGTERM");
  await exited;
  await page.getByText("Connection to the backend lost — reconnecting…").waitFor();
  await session.shot("shell-connection-lost");
});
