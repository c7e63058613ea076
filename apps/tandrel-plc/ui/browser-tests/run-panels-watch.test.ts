import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";
import {
  BENCH_PROGRAM,
  buildAndRun,
  countSentCommands,
  replaceProgram,
  selectTab,
  watchRow,
} from "./run-panels-session";

let session: Session;
let forcesSent: () => number;

beforeAll(async () => {
  session = await openSession({ width: 1400, height: 900 });
  forcesSent = countSentCommands(session.page, "force_variable");
  // The listener sees only sockets opened after it; load the page again to count from the start.
  await session.page.reload();
  await replaceProgram(session.page, BENCH_PROGRAM);
  await buildAndRun(session.page);
});
afterAll(async () => {
  await session?.close();
});

test("the runtime panel and watch table follow the running program", async () => {
  const { page } = session;
  const counter = watchRow(page, "counter").locator(".watch-value");
  await counter.waitFor();
  const first = Number(await counter.textContent());
  await expect.poll(async () => Number(await counter.textContent())).toBeGreaterThan(first);
  await expect(watchRow(page, "speed").locator(".watch-type").textContent()).resolves.toBe("REAL");
  await expect(watchRow(page, "X0").locator(".watch-toggle").textContent()).resolves.toBe("FALSE");
  const cycles = page.locator(".run-panel .run-mono");
  await expect.poll(async () => Number(await cycles.textContent())).toBeGreaterThan(0);
  await expect(page.locator(".run-times").textContent()).resolves.toMatch(/^Last: \d+\.\d\dms \| Avg: \d+\.\d\dms$/);
  await expect(page.locator(".cycle-bar").count()).resolves.toBeGreaterThan(0);
  await expect(page.locator(".scan-cycle-input").first().isDisabled()).resolves.toBe(true);
  await session.shot("run-panels-watch-running");
});

test("a value typed into the table is forced once, shown amber, and released with ↺", async () => {
  const { page } = session;
  const row = watchRow(page, "counter");
  const before = forcesSent();
  await row.locator(".watch-value").click();
  const field = row.locator(".watch-edit-input");
  await field.waitFor();
  await field.fill("4242");
  // Enter and then leaving the field, both before the force has been answered.
  await field.evaluate((input: HTMLInputElement) => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    input.blur();
  });
  await expect.poll(() => row.locator(".watch-value.forced").textContent()).toBe("4242");
  expect(forcesSent() - before).toBe(1);
  await expect(row.locator(".watch-value").textContent()).resolves.toBe("4242");
  await session.shot("run-panels-watch-forced");

  await row.getByTitle("Unforce").click();
  await expect.poll(() => row.locator(".watch-value").getAttribute("class")).toContain("good");
  await expect.poll(async () => Number(await row.locator(".watch-value").textContent())).not.toBe(4242);
  await expect(row.getByTitle("Unforce").count()).resolves.toBe(0);
});

test("a blank edit sends nothing; Escape keeps the value", async () => {
  const { page } = session;
  const row = watchRow(page, "speed");
  const before = forcesSent();
  await row.locator(".watch-value").click();
  await row.locator(".watch-edit-input").fill("   ");
  await row.locator(".watch-edit-input").press("Enter");
  await row.locator(".watch-value").waitFor();
  await row.locator(".watch-value").click();
  await row.locator(".watch-edit-input").fill("9.5");
  await row.locator(".watch-edit-input").press("Escape");
  await row.locator(".watch-value").waitFor();
  expect(forcesSent()).toBe(before);
  await expect(row.locator(".watch-value").textContent()).resolves.not.toBe("9.5");
});

test("a BOOL toggle forces TRUE and then FALSE", async () => {
  const { page } = session;
  const toggle = watchRow(page, "X0").locator(".watch-toggle");
  await toggle.click();
  await expect.poll(() => toggle.textContent()).toBe("TRUE");
  await expect(toggle.getAttribute("class")).resolves.toContain("on");
  await toggle.click();
  await expect.poll(() => toggle.textContent()).toBe("FALSE");
  await watchRow(page, "X0").getByTitle("Unforce").click();
});

test("the cycle fields are editable after a stop and keep whole milliseconds in bounds", async () => {
  const { page } = session;
  await page.getByRole("button", { name: "Stop", exact: true }).first().click();
  await page.locator(".run-state.stopped").waitFor();
  const [scan, watchdog] = [page.locator(".scan-cycle-input").nth(0), page.locator(".scan-cycle-input").nth(1)];
  await scan.fill("");
  await scan.blur();
  await expect(scan.inputValue()).resolves.toBe("10");
  await scan.fill("20.4");
  await scan.blur();
  await expect(scan.inputValue()).resolves.toBe("20");
  await watchdog.fill("3");
  await watchdog.blur();
  await expect(watchdog.inputValue()).resolves.toBe("10");
  // The run accepts what the fields hold: a fraction or a zero would have failed it.
  await selectTab(page, "Runtime Log");
  await page.getByRole("button", { name: "Run", exact: true }).first().click();
  await page.locator(".run-state.running").waitFor();
  await expect(page.getByText("Runtime error:").count()).resolves.toBe(0);
  await session.shot("run-panels-watch-fields");
});
