import { afterAll, beforeAll, expect, test } from "vitest";
import type { Session } from "./harness";
import { openPrivateNetwork, openSessionIn, type PrivateNetwork } from "./peers/privateNetwork";
import { startRuntimeService } from "./peers/runtimeService";

// A runtime service answers at port 50051 of its address; the test's own network namespace
// lets one listen there without meeting anything else on the machine.
let network: PrivateNetwork;
let session: Session;
let service: Awaited<ReturnType<typeof startRuntimeService>>;
beforeAll(async () => {
  network = await openPrivateNetwork();
  service = await startRuntimeService(network, { Deploy: { reply: "0801" } });
  session = await openSessionIn(network);
});
afterAll(async () => {
  await session?.close();
  await network?.close();
});

test("a runtime service is deployed to and started without a device link", async () => {
  const { page } = session;
  const target = page.getByRole("region", { name: "Target Device" });
  const button = (name: string) => target.getByRole("button", { name, exact: true });
  await page.getByRole("tab", { name: "Runtime Log", exact: true }).click();
  await page.getByRole("tab", { name: "Target", exact: true }).click();

  await button("Linux (gRPC)").click();
  await target.getByLabel("Target address").fill("127.0.0.1");
  await expect(button("Build & Deploy").isEnabled()).resolves.toBe(false);
  await button("Remote").click();
  await expect.poll(() => button("Build & Deploy").isEnabled()).toBe(true);

  await button("Build & Deploy").click();
  await expect(service.nextCall()).resolves.toBe("Deploy");
  await expect.poll(() => page.getByText(/^\[system\] Deployed \d+ bytes to 127\.0\.0\.1$/).count()).toBe(1);
  await expect.poll(() => button("Disconnect").count()).toBe(1);
  await session.shot("target-grpc-deployed");

  await page.getByRole("button", { name: "Run", exact: true }).click();
  await expect(service.nextCall()).resolves.toBe("Start");
  await expect.poll(() => page.getByText("[system] Remote runtime started (gRPC)").count()).toBe(1);
});
