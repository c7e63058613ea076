// Both themes: the switch, the variables each one sets, and the danger button in both.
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

const variables = () =>
  session.page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    const read = (name: string) => style.getPropertyValue(name).trim();
    return {
      theme: document.documentElement.getAttribute("data-theme"),
      bg: read("--bg"),
      card: read("--card"),
      border: read("--border"),
      accent: read("--accent"),
      danger: read("--danger"),
      body: getComputedStyle(document.body).backgroundColor,
    };
  });

async function stopButtonColours() {
  const stop = session.page.getByRole("button", { name: "Stop", exact: true });
  await stop.waitFor();
  return stop.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
}

test("the page starts dark and the switch turns it light and back", async () => {
  const { page } = session;
  const toggle = page.getByRole("button", { name: "Toggle theme" });
  await expect.poll(() => toggle.innerText(), settled).toBe("☀");
  await expect.poll(() => variables(), settled).toEqual({
    theme: "dark",
    bg: "#09090b",
    card: "#111113",
    border: "#27272a",
    accent: "#22c55e",
    danger: "#ef4444",
    body: "rgb(9, 9, 11)",
  });

  // Running shows the Stop button, white on the danger colour.
  await page.getByRole("button", { name: "Build" }).click();
  await page.getByRole("button", { name: "Run", exact: true }).click();
  await expect.poll(() => stopButtonColours(), settled).toEqual(["rgb(255, 255, 255)", "rgb(239, 68, 68)"]);
  await expect.poll(() => page.locator(".runtime-led.running").count(), settled).toBe(1);
  await session.shot("shell-theme-dark");

  await toggle.click();
  await expect.poll(() => toggle.innerText(), settled).toBe("☽");
  await expect.poll(() => variables(), settled).toEqual({
    theme: "light",
    bg: "#fff",
    card: "#f5f5f5",
    border: "#d4d4d4",
    accent: "#16a34a",
    danger: "#dc2626",
    body: "rgb(255, 255, 255)",
  });
  await expect.poll(() => stopButtonColours(), settled).toEqual(["rgb(255, 255, 255)", "rgb(220, 38, 38)"]);
  await session.shot("shell-theme-light");

  await page.getByRole("button", { name: "Stop", exact: true }).click();
  await toggle.click();
  await expect.poll(() => variables().then((v) => v.theme), settled).toBe("dark");
});
