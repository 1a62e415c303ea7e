/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { bundledPackages } from "../packaging/notices/bundled-packages";

export default defineConfig({
  plugins: [react(), tailwindcss(), bundledPackages()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The shell serves the page from its own scheme; scripts must be
    // external files so their hashes can go into the policy.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "es2022",
    // A feature's code comes into a chunk only when something there uses it. Importing from a
    // feature's index must not bring the rest of the feature along: the page's first script holds
    // what the first frame needs (the root, the veil, the store, the agent client), and views load
    // after it. No module under features/ does anything when merely imported.
    rolldownOptions: {
      treeshake: { moduleSideEffects: (id: string) => !id.includes("/src/features/") },
      // Scripts in ASCII alone: one character beyond Latin-1 anywhere in a file ("—", "…") makes
      // WebKit hold the whole file as two-byte text, which the script engine then scans more
      // slowly and keeps, for the page's life, at twice the size.
      output: { charset: "ascii" },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    restoreMocks: true,
    // A limit against hangs only: drawing large views into the test document takes several
    // seconds when the machine is busy, and no test here measures speed.
    testTimeout: 60_000,
    setupFiles: ["src/kit/testing/setup.ts"],
    // One worker per core: the run's own process mostly waits, so the default of one fewer left
    // half of a two-core machine idle.
    maxWorkers: availableParallelism(),
  },
});
