import { useLayoutEffect, useState, type RefObject } from "react";
import { visibleRows, type RowWindow } from "./WatchTableModel";

export const WATCH_ROW_HEIGHT = 24;
const OVERSCAN = 8;

function clipsVertically(element: Element): boolean {
  return /(auto|scroll|hidden|clip)/.test(getComputedStyle(element).overflowY);
}

// The table may scroll in its own box or with the whole sidebar, whichever the layout gives
// it; the part of the body that shows is wherever every clipping ancestor and the window overlap.
function shownBand(body: HTMLElement, clippers: readonly Element[]): { top: number; height: number } {
  let top = 0;
  let bottom = window.innerHeight;
  for (const clipper of clippers) {
    const rect = clipper.getBoundingClientRect();
    top = Math.max(top, rect.top);
    bottom = Math.min(bottom, rect.bottom);
  }
  const bodyTop = body.getBoundingClientRect().top;
  return { top: top - bodyTop, height: Math.max(bottom - top, 0) };
}

export function useVisibleRows(bodyRef: RefObject<HTMLElement | null>, rowCount: number): RowWindow {
  const [range, setRange] = useState<RowWindow>({ start: 0, end: Math.min(rowCount, OVERSCAN) });

  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    let clippers: Element[] = [];
    const findClippers = () => {
      clippers = [];
      for (let e = body.parentElement; e; e = e.parentElement) if (clipsVertically(e)) clippers.push(e);
    };
    let frame = 0;
    const measure = () => {
      frame = 0;
      const band = shownBand(body, clippers);
      const next = visibleRows(band.top, band.height, WATCH_ROW_HEIGHT, rowCount, OVERSCAN);
      setRange((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const relayout = () => {
      findClippers();
      schedule();
    };
    findClippers();
    measure();
    const resizes = new ResizeObserver(relayout);
    for (const clipper of clippers) resizes.observe(clipper);
    window.addEventListener("scroll", schedule, true);
    window.addEventListener("resize", relayout);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      resizes.disconnect();
      window.removeEventListener("scroll", schedule, true);
      window.removeEventListener("resize", relayout);
    };
  }, [bodyRef, rowCount]);

  return range;
}
