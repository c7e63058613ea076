import { useCallback, useEffect, useRef } from "react";

// Writes the file text back a while after the last change. A write still pending when the editor
// goes away is made at once, into the file the editor was opened for (the callback names it), so
// closing or switching tabs within the delay loses nothing.
export function useWriteBack(fileId: number, onChange: (fileId: number, content: string) => void, delayMs: number) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pendingText = useRef<() => string>(() => "");
  const target = useRef({ fileId, onChange });
  target.current = { fileId, onChange };
  // The text last handed to the store, so the editor can tell its own write from an outside change.
  const lastWritten = useRef<string | null>(null);

  const flush = useCallback(() => {
    if (timer.current === null) return;
    clearTimeout(timer.current);
    timer.current = null;
    const text = pendingText.current();
    lastWritten.current = text;
    target.current.onChange(target.current.fileId, text);
  }, []);

  const schedule = useCallback(
    (text: () => string) => {
      pendingText.current = text;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(flush, delayMs);
    },
    [delayMs, flush],
  );

  useEffect(() => flush, [flush]);

  return { schedule, lastWritten };
}
