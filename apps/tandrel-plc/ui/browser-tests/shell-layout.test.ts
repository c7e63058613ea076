// The shell on a fresh start: toolbar, tree, tabs, panes and their drag handles.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";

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
  await expect(page.getByRole("button", { name: "Run", exact: true }).isDisabled()).resolves.toBe(true);
  await expect(page.locator(".runtime-indicator").innerText()).resolves.toBe("STOPPED");
  await expect(page.locator(".sidebar-left .file-item").allInnerTexts()).resolves.toEqual(["Main.st"]);
  await expect(page.locator(".editor-tab").allInnerTexts()).resolves.toEqual([expect.stringContaining("Main.st")]);
  const selected = page.locator(".bottom-panel .bottom-tab.active");
  await expect(selected.innerText()).resolves.toBe("Diagnostics");
  await expect(page.locator(".bottom-content").innerText()).resolves.toBe("No diagnostics");
  await expect(page.locator(".sidebar-right .bottom-tab.active").innerText()).resolves.toBe("Watch");
  await expect(page.locator(".sidebar-right .sidebar-header").allInnerTexts()).resolves.toEqual([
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
  expect(await widthOf(".sidebar-left")).toBe(220);
  expect(await widthOf(".sidebar-right")).toBe(280);
  expect(await widthOf(".bottom-panel", "height")).toBe(200);

  await drag("Resize project tree", 400, 0);
  expect(await widthOf(".sidebar-left")).toBe(500);
  await drag("Resize project tree", -120, 0);
  expect(await widthOf(".sidebar-left")).toBe(380);
  await drag("Resize project tree", -600, 0);
  expect(await widthOf(".sidebar-left")).toBe(140);

  await drag("Resize bottom panel", 0, 300);
  expect(await widthOf(".bottom-panel", "height")).toBe(100);
  await drag("Resize bottom panel", 0, -150);
  expect(await widthOf(".bottom-panel", "height")).toBe(250);

  await drag("Resize right sidebar", 300, 0);
  expect(await widthOf(".sidebar-right")).toBe(180);
  await drag("Resize right sidebar", -500, 0);
  expect(await widthOf(".sidebar-right")).toBe(500);

  // The drag leaves the page as it was: normal cursor, text selectable.
  const body = await session.page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect]);
  expect(body).toEqual(["", ""]);
  await session.shot("shell-panes-resized");
});

test("a lost link to the backend shows a quiet bar", async () => {
  const { page, app } = session;
  await expect(page.locator(".connection-bar").count()).resolves.toBe(0);
  const exited = new Promise((resolve) => app.process.once("exit", resolve));
  app.process.kill("SIGTERM");
  await exited;
  await page.getByText("Connection to the backend lost — reconnecting…").waitFor();
  await session.shot("shell-connection-lost");
});
