// Starts the real program with --serve and drives Debian's Chromium against it.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type Page } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
const sourceDir = process.env.TANDREL_SOURCE_DIR ?? resolve(here, "../../../..");

export const programPath =
  process.env.TANDREL_PLC ?? join(sourceDir, "build/apps/tandrel-plc/backend/tandrel-plc");
export const screenshotDir =
  process.env.TANDREL_SCREENSHOTS ?? join(sourceDir, "build/ui-screenshots");

export interface RunningApp {
  url: string;
  workDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

// The program prints the page URL (with its access token) as its first line. It runs in a
// fresh working folder so files a test creates never land in the source tree.
export async function startApp(env: Record<string, string> = {}, args: string[] = []): Promise<RunningApp> {
  const workDir = mkdtempSync(join(tmpdir(), "tandrel-ui-"));
  const child = spawn(programPath, ["--serve", ...args], {
    cwd: workDir,
    env: { ...process.env, HOME: workDir, ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolveUrl, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => reject(new Error("tandrel-plc printed no URL in 20 s")), 20_000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveUrl(line.trim());
    });
    child.once("exit", (code) => reject(new Error(`tandrel-plc exited with ${code}`)));
  });
  return {
    url,
    workDir,
    process: child,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(workDir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

export interface Session {
  app: RunningApp;
  browser: Browser;
  page: Page;
  // Keeps a picture of what the test saw under build/ui-screenshots/.
  shot(name: string): Promise<void>;
  close(): Promise<void>;
}

export interface SessionOptions {
  width?: number;
  height?: number;
  env?: Record<string, string>;
  // Further program arguments after --serve (a deep link, for example).
  args?: string[];
  // Runs before the page is opened, to watch what the page does from its first moment.
  beforeOpen?(page: Page): unknown;
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const app = await startApp(options.env, options.args);
  const browser = await launchBrowser();
  const page = await browser.newPage({
    viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
  });
  await options.beforeOpen?.(page);
  await page.goto(app.url);
  mkdirSync(screenshotDir, { recursive: true });
  return {
    app,
    browser,
    page,
    async shot(name) {
      await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
    },
    async close() {
      await browser.close();
      await app.stop();
    },
  };
}

// Every command name the page sends to the backend, in order. Attach with `beforeOpen`.
export function recordCommands(page: Page): string[] {
  const sent: string[] = [];
  page.on("websocket", (socket) => {
    socket.on("framesent", ({ payload }) => {
      try {
        const message = JSON.parse(String(payload)) as { cmd?: unknown };
        if (typeof message.cmd === "string") sent.push(message.cmd);
      } catch {
        // not a command
      }
    });
  });
  return sent;
}

// Starts collecting the line of every "editor-goto" the page sends; the result reads them.
export async function recordEditorGotos(page: Page): Promise<() => Promise<number[]>> {
  await page.evaluate(() => {
    const seen: number[] = [];
    (window as unknown as { editorGotos: number[] }).editorGotos = seen;
    window.addEventListener("editor-goto", (event) => seen.push((event as CustomEvent<{ line: number }>).detail.line));
  });
  return () => page.evaluate(() => (window as unknown as { editorGotos: number[] }).editorGotos.slice());
}

// How long an expect.poll waits for the page to catch up: generous, because tests run side by side.
export const settled = { timeout: 10_000 };
