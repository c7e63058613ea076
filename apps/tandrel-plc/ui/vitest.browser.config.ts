import { defineConfig } from "vitest/config";

// Browser tests drive Debian's Chromium against a real `tandrel-plc --serve`; each file runs on
// its own so ctest can run them side by side.
export default defineConfig({
  test: {
    include: ["browser-tests/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
