// F1 toggles the help panel, F5 to F12 insert; keys typed into a field stay with the field.
import { useEffect, useRef } from "react";
import { isTypingTarget } from "./diagramText";

export function useFunctionKeys(keys: readonly string[], insert: (key: string) => void, toggleHelp: () => void) {
  const handlers = useRef({ insert, toggleHelp });
  handlers.current = { insert, toggleHelp };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return;
      if (event.key === "F1") {
        event.preventDefault();
        handlers.current.toggleHelp();
      } else if (keys.includes(event.key)) {
        event.preventDefault();
        handlers.current.insert(event.key);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [keys]);
}
