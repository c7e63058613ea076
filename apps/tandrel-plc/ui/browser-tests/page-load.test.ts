import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";

let session: Session;
beforeAll(async () => {
  session = await openSession();
});
afterAll(async () => {
  await session?.close();
});

test("the program serves the interface page with its token", async () => {
  const { page } = session;
  await expect(page.title()).resolves.toBe("Tandrel PLC");
  await page.locator("#root > *").first().waitFor();
  await session.shot("page-load");
});
