import { createRoot } from "react-dom/client";
import "../src/theme/theme.css";
import { FbdEditor } from "../src/views/editors/fbd/FbdEditor";
import { largeFbdDiagram } from "./fbd-diagram";

// The page records the time between painted frames while the runner pans and zooms.
interface CanvasBench {
  frames: number[];
  recording: boolean;
}

declare global {
  interface Window {
    fbdBench: CanvasBench;
  }
}

const blocks = Number(new URLSearchParams(location.search).get("blocks") ?? "2000");
const bench: CanvasBench = { frames: [], recording: false };
window.fbdBench = bench;

let last = 0;
const tick = (now: number) => {
  if (bench.recording && last > 0) bench.frames.push(now - last);
  last = now;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

createRoot(document.getElementById("root")!).render(
  <FbdEditor fileId={1} path="Bench.fbd" content={JSON.stringify(largeFbdDiagram(blocks), null, 2)} onChange={() => undefined} />,
);
