import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { lezer } from "@lezer/generator/rollup";

// The program embeds exactly four files: the page, one interface script, the native-dialog
// module (a second script, loaded on first use of a file dialog) and one stylesheet.
export default defineConfig({
  plugins: [react(), lezer()],
  server: { port: 1440, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx", "src/**/*.test.ts"],
    environment: "node",
    passWithNoTests: true,
  },
});
