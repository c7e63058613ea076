// How the watch table keeps up with a program of 5,000 variables that all change every 10 ms
// cycle: frame times while values stream in (resting and while scrolling), and the delay from a
// "watch-update" arriving at the page to its value standing in the table.
import { afterAll, beforeAll, test } from "vitest";
import { openSession, type Session } from "../browser-tests/harness";

const VARIABLES = 5000;
const MEASURE_MS = 5000;

function wideProgram(): string {
  const names = Array.from({ length: VARIABLES - 1 }, (_, i) => `v${String(i).padStart(4, "0")}`);
  return [
    "PROGRAM Main",
    "VAR",
    "    tick : DINT := 0;",
    ...names.map((n) => `    ${n} : DINT := 0;`),
    "END_VAR",
    "    tick := tick + 1;",
    ...names.map((n, i) => `    ${n} := tick + ${i};`),
    "END_PROGRAM",
  ].join("\n");
}

// Installed before the page's own script: notes when each update with a given tick arrives (the
// tick is the first record's value) and when that tick's text appears in the table.
function instrument() {
  const w = window as unknown as Record<string, unknown>;
  const arrivals = new Map<string, number>();
  const delays: number[] = [];
  const frames: number[] = [];
  const bench = { arrivals, delays, frames, received: 0 };
  w.__watchBench = bench;
  const note = (data: unknown) => {
    if (typeof data !== "string" || !data.startsWith('{"event":"watch-update"')) return;
    const m = /"display_value":"(\d+)"/.exec(data.slice(0, 200));
    if (m && !arrivals.has(m[1])) {
      arrivals.set(m[1], performance.now());
      bench.received += 1;
    }
  };
  // The page's transport sets onmessage; noting the arrival first costs one short regex.
  const handler = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage")!;
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    ...handler,
    set(this: WebSocket, listener: ((e: MessageEvent) => void) | null) {
      handler.set!.call(
        this,
        listener &&
          ((e: MessageEvent) => {
            note(e.data);
            listener.call(this, e);
          }),
      );
    },
  });
  let last = 0;
  const tickFrame = (t: number) => {
    if (last) frames.push(t - last);
    last = t;
    requestAnimationFrame(tickFrame);
  };
  requestAnimationFrame(tickFrame);
  let seen = "";
  const observer = new MutationObserver(() => {
    const cell = document.querySelector("tr.watch-row .watch-value");
    const text = cell?.textContent ?? "";
    if (text === seen || !arrivals.has(text)) return;
    seen = text;
    const arrived = arrivals.get(text)!;
    // The value is drawn with the next frame after it reached the table.
    requestAnimationFrame(() => delays.push(performance.now() - arrived));
  });
  // The script runs before the page has a body.
  document.addEventListener("DOMContentLoaded", () =>
    observer.observe(document.body, { subtree: true, childList: true, characterData: true }),
  );
}

interface Figures {
  received: number;
  frames: number[];
  delays: number[];
  updatesDrawn: number;
  rowsInDom: number;
}

interface BenchRecord {
  delays: number[];
  frames: number[];
  received: number;
}

async function measure(session: Session, scroll: boolean): Promise<Figures> {
  const { page } = session;
  await page.evaluate(() => {
    const b = (window as unknown as { __watchBench: BenchRecord }).__watchBench;
    b.delays.length = 0;
    b.frames.length = 0;
    b.received = 0;
  });
  if (scroll) {
    const table = page.locator(".watch-table");
    const box = (await table.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    const end = Date.now() + MEASURE_MS;
    while (Date.now() < end) {
      await page.mouse.wheel(0, 400);
      await page.waitForTimeout(16);
    }
  } else {
    await page.waitForTimeout(MEASURE_MS);
  }
  return page.evaluate(() => {
    const b = (window as unknown as { __watchBench: BenchRecord }).__watchBench;
    return {
      received: b.received,
      frames: [...b.frames],
      delays: [...b.delays],
      updatesDrawn: b.delays.length,
      rowsInDom: document.querySelectorAll("tr.watch-row").length,
    };
  });
}

const perSecond = (n: number) => (n / (MEASURE_MS / 1000)).toFixed(0);

function summary(values: number[]): string {
  const s = [...values].sort((a, b) => a - b);
  const at = (p: number) => s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
  return `median ${at(50).toFixed(1)} ms, p95 ${at(95).toFixed(1)} ms, max ${(s[s.length - 1] ?? NaN).toFixed(1)} ms (n=${s.length})`;
}

// Builds and starts the program over a second connection of the page: the backend sends its
// events to every connected page, so the interface's own store sees the run as usual, and the
// editor (which is not what is measured here) never has to hold 10,000 lines.
async function compileAndRun(session: Session, source: string): Promise<void> {
  await session.page.evaluate(async (program) => {
    const socket = new WebSocket(`${location.origin.replace(/^http/, "ws")}/ipc${location.search}`);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = reject;
    });
    const call = (id: number, cmd: string, args: unknown) =>
      new Promise<unknown>((resolve, reject) => {
        socket.addEventListener("message", function reply(e: MessageEvent) {
          const message = JSON.parse(e.data as string);
          if (message.id !== id) return;
          socket.removeEventListener("message", reply);
          if ("err" in message) reject(new Error(message.err));
          else resolve(message.ok);
        });
        socket.send(JSON.stringify({ id, cmd, args }));
      });
    const result = (await call(1, "compile_source", { source: program, fileName: "Main.st" })) as {
      success: boolean;
    };
    if (!result.success) throw new Error("the benchmark program did not compile");
    await call(2, "plc_run", { config: { scan_cycle_ms: 10, max_cycle_ms: 1000 } });
    socket.close();
  }, source);
}

let session: Session;
beforeAll(async () => {
  session = await openSession({ width: 1400, height: 900 });
  await session.page.addInitScript(instrument);
  await session.page.reload();
  await session.page.locator(".watch-table").waitFor();
  await compileAndRun(session, wideProgram());
  await session.page.locator("tr.watch-row .watch-value").first().waitFor({ timeout: 60_000 });
});
afterAll(async () => {
  await session?.close();
});

test("watch table with 5,000 variables updated every 10 ms", async () => {
  const resting = await measure(session, false);
  await session.shot("bench-watch-table");
  const scrolling = await measure(session, true);
  await session.shot("bench-watch-table-scrolled");
  const report = [
    `watch table, ${VARIABLES} variables, 10 ms cycle, ${MEASURE_MS / 1000} s per phase`,
    `  resting:   frame ${summary(resting.frames)}`,
    `             event to drawn value ${summary(resting.delays)}; ${perSecond(resting.received)} updates arrived/s, ${perSecond(resting.updatesDrawn)} drawn/s; ${resting.rowsInDom} rows in the page`,
    `  scrolling: frame ${summary(scrolling.frames)}; ${scrolling.rowsInDom} rows in the page`,
  ].join("\n");
  console.log(report);
});
