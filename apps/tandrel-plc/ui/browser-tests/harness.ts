// Starts the real program with --serve and drives Debian's Chromium against it.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { ChildProcess } from "node:child_process";
import { chromium, type Browser, type Page } from "playwright-core";
import { startPeer } from "./peers/childProcess";

const here = new URL(".", import.meta.url).pathname;
export const sourceDir = process.env.TANDREL_SOURCE_DIR ?? resolve(here, "../../../..");

export const programPath =
  process.env.TANDREL_PLC ?? join(sourceDir, "build/apps/tandrel-plc/tandrel-plc");
export const screenshotDir =
  process.env.TANDREL_SCREENSHOTS ?? join(sourceDir, "build/ui-screenshots");

export interface RunningApp {
  url: string;
  workDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

export interface AppOptions {
  env?: Record<string, string>;
  // Further program arguments after --serve (a deep link, for example).
  args?: string[];
  // A command the program is started through, such as entering a network namespace.
  launcher?: string[];
}

// The program prints the page URL (with its access token) as its first line. It runs in a
// fresh working folder so files a test creates never land in the source tree.
export async function startApp(options: AppOptions = {}): Promise<RunningApp> {
  const workDir = mkdtempSync(join(tmpdir(), "tandrel-ui-"));
  const [command, ...launcherArgs] = [...(options.launcher ?? []), programPath];
  const program = startPeer(command, [...launcherArgs, "--serve", ...(options.args ?? [])], {
    cwd: workDir,
    env: { ...process.env, HOME: workDir, ...options.env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let url: string;
  try {
    url = await program.nextLine("tandrel-plc", 20_000);
  } catch (error) {
    await program.stop();
    rmSync(workDir, { recursive: true, force: true });
    throw error;
  }
  return {
    url,
    workDir,
    process: program.child,
    async stop() {
      await program.stop();
      rmSync(workDir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser(executablePath = "/usr/bin/chromium"): Promise<Browser> {
  return chromium.launch({
    executablePath,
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

export interface SessionOptions extends AppOptions {
  width?: number;
  height?: number;
  // The browser to drive, when it must start through a launcher of its own.
  chromiumPath?: string;
  // Runs before the page is opened, to watch what the page does from its first moment.
  beforeOpen?(page: Page): unknown;
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const app = await startApp(options);
  const browser = await launchBrowser(options.chromiumPath);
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
