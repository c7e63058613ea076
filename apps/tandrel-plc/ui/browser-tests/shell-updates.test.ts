// Check Updates and Update to {version}. No update server is reachable from a test, so the
// page's link is routed: the updater's answers are played here, every other message goes
// through to the real program.
import type { WebSocketRoute } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, settled, type Session } from "./harness";

type Reply = { ok: unknown } | { err: string };

let session: Session;
const updater: Record<string, () => Promise<Reply>> = {};
const updaterCalls: string[] = [];

function route(page: WebSocketRoute) {
  const server = page.connectToServer();
  page.onMessage(async (message) => {
    const request = JSON.parse(String(message)) as { id: number; cmd: string };
    const answer = updater[request.cmd];
    if (!answer) return server.send(message);
    updaterCalls.push(request.cmd);
    page.send(JSON.stringify({ id: request.id, ...(await answer()) }));
  });
}

beforeAll(async () => {
  session = await openSession({ beforeOpen: (page) => page.routeWebSocket(/\/ipc\?token=/, route) });
  await session.page.locator(".app-layout").waitFor();
});
afterAll(async () => {
  await session?.close();
});

const updateButton = () => session.page.getByRole("button", { name: /^(Update to|Installing)/ });

test("no update, or a failed check, is said beside the button and offers nothing", async () => {
  const { page } = session;
  const status = page.locator(".update-status");
  updater["plugin:updater|check"] = async () => ({ ok: null });
  await page.getByRole("button", { name: "Check Updates" }).click();
  await expect.poll(() => status.innerText(), settled).toBe("No update: this is the latest version");
  await session.shot("shell-update-none");
  updater["plugin:updater|check"] = async () => ({ err: "update check failed: could not resolve host" });
  await page.getByRole("button", { name: "Check Updates" }).click();
  await expect.poll(() => status.innerText(), settled).toBe("update check failed: could not resolve host");
  expect(updaterCalls.length).toBe(2);
  expect(await updateButton().count()).toBe(0);
  await page.getByRole("tab", { name: "Runtime Log" }).click();
  await page.getByText("No log entries").waitFor();
});

test("a found update is offered; a refused install ends quietly and leaves the offer", async () => {
  const { page } = session;
  updater["plugin:updater|check"] = async () => ({ ok: { version: "2.1.0", currentVersion: "2.0.2" } });
  await page.getByRole("button", { name: "Check Updates" }).click();
  await expect.poll(() => updateButton().innerText(), settled).toBe("Update to 2.1.0");
  await session.shot("shell-update-offered");

  let refuse!: () => void;
  updater["plugin:updater|download_and_install"] = () =>
    new Promise((resolve) => (refuse = () => resolve({ err: "update refused: signature does not verify" })));
  updaterCalls.length = 0;
  await updateButton().click();
  await expect.poll(() => updateButton().innerText(), settled).toBe("Installing...");
  await expect.poll(() => updateButton().isDisabled(), settled).toBe(true);
  refuse();
  await expect.poll(() => updateButton().innerText(), settled).toBe("Update to 2.1.0");
  await expect.poll(() => updateButton().isEnabled(), settled).toBe(true);
  expect(updaterCalls).toEqual(["plugin:updater|check", "plugin:updater|download_and_install"]);
});
