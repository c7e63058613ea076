import { afterAll, beforeAll, expect, test } from "vitest";
import type { Session } from "./harness";
import {
  openPrivateNetwork,
  openSessionIn,
  startMdnsResponder,
  type PrivateNetwork,
} from "./peers/privateNetwork";

// Discovery runs in a network namespace of the test's own, so it hears only this responder.
let network: PrivateNetwork;
let session: Session;
beforeAll(async () => {
  network = await openPrivateNetwork();
  const responder = await startMdnsResponder(network);
  await responder.register("Line A", "_tandrel-runtime._tcp.local.", 8080, ["127.0.0.2"]);
  session = await openSessionIn(network);
});
afterAll(async () => {
  await session?.close();
  await network?.close();
});

test("a network scan lists the runtime it found and picking it fills the address", async () => {
  const { page } = session;
  const target = page.getByRole("region", { name: "Target Device" });
  await page.getByRole("tab", { name: "Target", exact: true }).click();
  await expect(target.getByRole("button", { name: "192.168.1.100" }).count()).resolves.toBe(1);

  await target.getByRole("button", { name: "Scan Network" }).click();
  await expect.poll(() => target.getByRole("button", { name: "Scanning..." }).count()).toBe(1);
  const found = target.getByRole("button", { name: "Line A (127.0.0.2)" });
  await expect.poll(() => found.count(), { timeout: 20_000 }).toBe(1);
  await expect(target.getByRole("button", { name: "192.168.1.100" }).count()).resolves.toBe(0);
  await session.shot("target-discovery-found");

  await found.click();
  await expect(target.getByLabel("Target address").inputValue()).resolves.toBe("127.0.0.2");
  await expect(target.getByRole("button", { name: "Connect", exact: true }).isEnabled()).resolves.toBe(true);
});
