// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { readUsage } from "@/agent/api/chat";
import { groupedCount } from "@/look/display";
import { ChatUsageLine } from "./chat-usage-line";

// Counts are written in the locale's grouping, whatever the machine running the tests uses.
const n = groupedCount;

afterEach(cleanup);

describe("ChatUsageLine", () => {
  it.each([
    ["everything", { promptTokens: 1234, completionTokens: 567, totalTokens: 1801, tokensPerSecond: 41.26, contextTokens: 32768 }, `${n(1801)} tokens · 41.3 tok/s · context 4% of 33k`],
    ["tokens only", { promptTokens: 12, completionTokens: 8, totalTokens: 20 }, "20 tokens"],
    ["speed without tokens", { tokensPerSecond: 0 }, "0.0 tok/s"],
    ["a context without a prompt", { totalTokens: 5, contextTokens: 8192 }, "5 tokens"],
    ["a zero context", { promptTokens: 50, totalTokens: 60, contextTokens: 0 }, "60 tokens"],
  ])("shows %s", (_name, usage, line) => {
    const { container } = render(<ChatUsageLine usage={readUsage(usage)} />);
    expect(container.textContent).toBe(line);
  });

  it("shows nothing when no part applies", () => {
    const { container } = render(<ChatUsageLine usage={readUsage({ promptTokens: 3 })} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [{ promptTokens: 12000, completionTokens: 345, totalTokens: 12345 }, `${n(12000)} prompt, 345 generated`],
    [{ promptTokens: 12000, completionTokens: 345, totalTokens: 12345, promptTokensPerSecond: 812.6 }, `${n(12000)} prompt at 813 tok/s, 345 generated`],
  ])("tells the prompt and the generated tokens in its tooltip", (usage, tooltip) => {
    const { container } = render(<ChatUsageLine usage={readUsage(usage)} />);
    expect(container.firstElementChild?.getAttribute("title")).toBe(tooltip);
  });
});
