import { defineConfig } from "vitest/config";

// The page in a real browser against the fake agent, which holds the agent's
// fixed port: one file at a time.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    globalSetup: ["tests/browser/global-setup.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 90_000,
    // A page's first view waits for the agent's first answers and the views' script; on a busy
    // machine that takes seconds, not the one second a poll waits by default.
    expect: { poll: { timeout: 10_000 } },
  },
});
