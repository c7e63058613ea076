import { createRoot } from "react-dom/client";
import "../src/theme/theme.css";
import { StEditor } from "../src/views/editors/st/StEditor";
import { installKeystrokeClock } from "./st-editor-keys";
import { longProgram } from "./st-editor-program";

// What the benchmark runner reads back from the page.
interface BenchPage {
  openMs: number;
  lastText: string;
}

declare global {
  interface Window {
    stBench: BenchPage;
  }
}

const lines = Number(new URLSearchParams(location.search).get("lines") ?? "20000");
const program = longProgram(lines);
const bench: BenchPage = { openMs: 0, lastText: program };
window.stBench = bench;

function afterNextPaint(callback: () => void) {
  requestAnimationFrame(() => setTimeout(callback, 0));
}

installKeystrokeClock();

// Open time: from the render call until the editor's first lines have painted.
const start = performance.now();
const root = document.getElementById("root")!;
new MutationObserver((_, observer) => {
  if (!root.querySelector(".cm-line")) return;
  observer.disconnect();
  afterNextPaint(() => {
    bench.openMs = performance.now() - start;
    document.body.dataset.opened = "true";
  });
}).observe(root, { childList: true, subtree: true });
createRoot(root).render(
  <StEditor fileId={1} path="Bench.st" content={program} onChange={(_, text) => (bench.lastText = text)} />,
);
