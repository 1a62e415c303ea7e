import { defineConfig } from "vitest/config";

// The real application under Xvfb: one file at a time, since the fake agent holds a fixed port.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    passWithNoTests: true,
  },
});
