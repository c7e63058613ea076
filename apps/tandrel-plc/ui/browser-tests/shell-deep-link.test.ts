// A link the program was opened with presets the SCADA address and the target; nothing connects.
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, recordCommands, settled, type Session } from "./harness";

let session: Session;
let sent: string[];
beforeAll(async () => {
  session = await openSession({
    args: ["tandrel-plc://open?scada=http://scada.plant:3000&ip=10.1.2.3&device=press-4"],
    beforeOpen: (page) => (sent = recordCommands(page)),
  });
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

test("the deep link logs one line, presets the addresses and connects nothing", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Runtime Log" }).click();
  await expect
    .poll(() => page.locator(".bottom-content .log-line").allInnerTexts())
    .toEqual(["[system] Deep link: connecting to http://scada.plant:3000, device press-4"]);
  await page.getByRole("tab", { name: "Target" }).click();
  await expect.poll(() => page.locator(".sidebar-right input[value='10.1.2.3']").count(), settled).toBe(1);
  await expect.poll(() => page.locator(".sidebar-right input[value='http://scada.plant:3000']").count(), settled).toBe(1);
  await session.shot("shell-deep-link");
  expect(sent.filter((c) => /connect|register|deploy/.test(c))).toEqual([]);
});
