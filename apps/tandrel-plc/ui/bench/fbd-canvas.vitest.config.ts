import { defineConfig } from "vitest/config";

// The canvas benchmark runs on its own: it reports figures and asserts no timings.
export default defineConfig({
  test: {
    include: ["bench/fbd-canvas.bench.ts"],
    environment: "node",
    testTimeout: 180_000,
    hookTimeout: 60_000,
  },
});
