import { defineConfig } from "vitest/config";

// The watch table benchmark: run with `npx vitest run --config bench/watch.vitest.config.ts`
// after a build; it prints its figures and asserts nothing about time.
export default defineConfig({
  test: {
    include: ["bench/watch*.bench.ts"],
    environment: "node",
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
