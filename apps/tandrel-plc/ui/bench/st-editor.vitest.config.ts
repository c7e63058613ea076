import { defineConfig } from "vitest/config";

// The editor benchmark runs on its own: it reports figures and asserts no timings.
export default defineConfig({
  test: {
    include: ["bench/st-editor.bench.ts"],
    environment: "node",
    testTimeout: 180_000,
    hookTimeout: 60_000,
  },
});
