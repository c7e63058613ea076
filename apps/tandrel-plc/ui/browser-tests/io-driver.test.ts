import { afterAll, beforeAll, expect, test } from "vitest";
import { openSession, type Session } from "./harness";
import { startModbusServer, type ModbusServer } from "./peers/modbusServer";
import { startSilentListener } from "./peers/silentListener";

let session: Session;
let modbus: ModbusServer;
beforeAll(async () => {
  [session, modbus] = await Promise.all([openSession({ height: 900 }), startModbusServer()]);
});
afterAll(async () => {
  await Promise.all([session?.close(), modbus?.stop()]);
});

const driver = () => session.page.getByRole("region", { name: "I/O Driver" });
const mappings = () => session.page.getByRole("region", { name: "I/O Mappings" });

test("a Modbus driver connects to the server and reads and writes a register", async () => {
  const { page } = session;
  await page.getByRole("tab", { name: "Runtime Log", exact: true }).click();
  await page.getByRole("tab", { name: "I/O", exact: true }).click();
  await expect.poll(() => driver().getByTestId("io-status").textContent()).toBe("Disconnected");
  await expect(driver().getByText("Register Test").count()).resolves.toBe(0);

  // A protocol brings its port; the preset brings Modbus's back with the simulator's host.
  await driver().getByLabel("Protocol").selectOption({ label: "S7" });
  await expect(driver().getByLabel("Port").inputValue()).resolves.toBe("102");
  await expect(driver().getByLabel("Slot").inputValue()).resolves.toBe("1");
  await driver().getByLabel("Protocol").selectOption({ label: "Modbus" });
  await driver().getByLabel("Host").fill("10.1.1.1");
  await driver().getByRole("button", { name: "Local Simulator" }).click();
  await expect(driver().getByLabel("Host").inputValue()).resolves.toBe("127.0.0.1");
  await driver().getByLabel("Port").fill(String(modbus.port));

  await driver().getByRole("button", { name: "Connect" }).click();
  await expect
    .poll(() => driver().getByTestId("io-status").textContent())
    .toBe(`Connected 127.0.0.1:${modbus.port}`);
  await expect(driver().getByLabel("Host").isDisabled()).resolves.toBe(true);
  await expect(driver().getByRole("button", { name: "Local Simulator" }).count()).resolves.toBe(0);

  await driver().getByLabel("Address/Offset").fill("5");
  await driver().getByRole("button", { name: "Read" }).click();
  await expect.poll(() => driver().getByText(/^Result:/).textContent()).toBe("Result: Real(2005.0)");
  await driver().getByLabel("Address/Offset").fill("7");
  await driver().getByLabel("Value").fill("42");
  await driver().getByRole("button", { name: "Write" }).click();
  await expect.poll(() => page.getByText("[in] Wrote 42 → addr[7]").count()).toBe(1);
  await driver().getByRole("button", { name: "Read" }).click();
  await expect.poll(() => driver().getByText(/^Result:/).textContent()).toBe("Result: Real(42.0)");
  await expect.poll(() => page.getByText("[out] Read addr[5] = Real(2005.0)").count()).toBe(1);
  await session.shot("io-driver-connected");

  // The session outlives the tab: the driver is still shown connected after a tab change.
  await page.getByRole("tab", { name: "Watch", exact: true }).click();
  await page.getByRole("tab", { name: "I/O", exact: true }).click();
  await expect(driver().getByTestId("io-status").textContent()).resolves.toBe(
    `Connected 127.0.0.1:${modbus.port}`,
  );

  await driver().getByRole("button", { name: "Disconnect" }).click();
  await expect.poll(() => driver().getByTestId("io-status").textContent()).toBe("Disconnected");
  await expect(driver().getByText("Register Test").count()).resolves.toBe(0);
  await expect.poll(() => page.getByText("[system] MODBUS disconnected").count()).toBe(1);
});

test("a refused connection shows the driver's error under the status", async () => {
  const { page } = session;
  await driver().getByLabel("Port").fill("1");
  await driver().getByRole("button", { name: "Connect" }).click();
  await expect.poll(() => driver().locator(".io-error").count()).toBe(1);
  await expect(driver().getByTestId("io-status").textContent()).resolves.toBe("Disconnected");
  await expect.poll(() => page.getByText(/^\[system\] MODBUS connection failed: /).count()).toBe(1);
});

test("a connect in progress keeps the button busy across a tab change", async () => {
  const { page } = session;
  const silent = await startSilentListener();
  try {
    await driver().getByLabel("Protocol").selectOption({ label: "S7" });
    await driver().getByLabel("Port").fill(String(silent.port));
    await driver().getByRole("button", { name: "Connect" }).click();
    const busy = driver().getByRole("button", { name: "Connecting..." });
    await expect.poll(() => busy.count()).toBe(1);
    await page.getByRole("tab", { name: "Watch", exact: true }).click();
    await page.getByRole("tab", { name: "I/O", exact: true }).click();
    await expect(busy.isDisabled()).resolves.toBe(true);
    await expect(driver().getByLabel("Port").inputValue()).resolves.toBe(String(silent.port));
  } finally {
    await silent.drop();
  }
  await expect.poll(() => driver().getByRole("button", { name: "Connect" }).count(), { timeout: 15_000 }).toBe(1);
  await expect(driver().locator(".io-error").count()).resolves.toBe(1);
  await driver().getByLabel("Protocol").selectOption({ label: "Modbus" });
});

test("variables of a build are mapped to addresses through the form", async () => {
  const { page } = session;
  await expect(
    mappings().getByText("Build a program to see available variables for mapping.").count(),
  ).resolves.toBe(1);
  await page.getByRole("button", { name: "Build", exact: true }).click();
  await expect.poll(() => mappings().getByText("Unmapped (2)").count()).toBe(1);
  await expect(mappings().getByText("0/2 mapped").count()).resolves.toBe(1);

  await mappings().getByRole("button", { name: "counter" }).click();
  await expect(mappings().getByLabel("Variable").inputValue()).resolves.toBe("counter");
  await mappings().getByLabel("Pin").selectOption({ label: "Relay 3" });
  await mappings().getByLabel("Driver").selectOption({ label: "Modbus" });
  await expect(mappings().getByLabel("Address").getAttribute("placeholder")).resolves.toBe("40001");
  await mappings().getByRole("button", { name: "Save" }).click();
  await expect(mappings().getByRole("button", { name: "Save" }).count()).resolves.toBe(1);
  await mappings().getByLabel("Address").fill("40010");
  await mappings().getByRole("button", { name: "Save" }).click();
  await expect.poll(() => mappings().getByText("Modbus:40010").count()).toBe(1);
  await expect(mappings().getByText("1/2 mapped").count()).resolves.toBe(1);

  await mappings().getByRole("button", { name: "+ Map" }).click();
  await mappings().getByLabel("Variable").selectOption("enable");
  await mappings().getByLabel("Direction").selectOption({ label: "IN" });
  await mappings().getByLabel("Pin").selectOption({ label: "Buzzer" });
  await mappings().getByRole("button", { name: "Save" }).click();
  await expect.poll(() => mappings().getByText("2/2 mapped").count()).toBe(1);
  await expect(mappings().getByText("Buzzer").count()).resolves.toBe(1);
  await expect(mappings().getByText("Unmapped", { exact: false }).count()).resolves.toBe(0);

  // Editing keeps the row's variable fixed.
  await mappings().getByTitle("Edit mapping").first().click();
  await expect(mappings().getByLabel("Variable").isDisabled()).resolves.toBe(true);
  await session.shot("io-mappings-editing");
  await page.getByTitle("Toggle theme").click();
  await session.shot("io-mappings-editing-light");
  await page.getByTitle("Toggle theme").click();
  await mappings().getByRole("button", { name: "Cancel" }).click();

  await mappings().getByTitle("Remove mapping").first().click();
  await expect.poll(() => mappings().getByText("1/2 mapped").count()).toBe(1);
  await mappings().getByRole("button", { name: "Clear" }).click();
  await expect.poll(() => mappings().getByText("0/2 mapped").count()).toBe(1);
});
