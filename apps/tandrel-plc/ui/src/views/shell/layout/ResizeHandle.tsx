import { useState, type MouseEvent } from "react";

interface ResizeHandleProps {
  axis: "x" | "y";
  label: string;
  // The pointer's movement since the previous report, in pixels.
  onStep(step: number): void;
}

export function ResizeHandle({ axis, label, onStep }: ResizeHandleProps) {
  const [dragging, setDragging] = useState(false);

  function start(event: MouseEvent) {
    event.preventDefault();
    let last = axis === "x" ? event.clientX : event.clientY;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = axis === "x" ? "col-resize" : "row-resize";
    body.userSelect = "none";
    setDragging(true);

    const move = (e: globalThis.MouseEvent) => {
      const now = axis === "x" ? e.clientX : e.clientY;
      if (now !== last) onStep(now - last);
      last = now;
    };
    const end = () => {
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      setDragging(false);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", end);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", end);
  }

  return (
    <div
      className={`resize-handle resize-handle-${axis}${dragging ? " dragging" : ""}`}
      role="separator"
      aria-orientation={axis === "x" ? "vertical" : "horizontal"}
      aria-label={label}
      onMouseDown={start}
    />
  );
}
