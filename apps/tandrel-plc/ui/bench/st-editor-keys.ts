// Installed in the page under test: each key's latency, from the key event until the frame that
// shows its effect has painted. Self-contained, so it can also be handed to a page as a script.
export function installKeystrokeClock(): void {
  const samples: number[] = [];
  (window as unknown as { stKeys: number[] }).stKeys = samples;
  window.addEventListener(
    "keydown",
    () => {
      const start = performance.now();
      requestAnimationFrame(() => setTimeout(() => samples.push(performance.now() - start), 0));
    },
    true,
  );
}
