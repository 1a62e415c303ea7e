import { describe, expect, it } from "vitest";
import { apiPath, pathSegment, pathSegments, queryValue } from "./path";
import { UnsafePathSegmentError } from "./errors";

describe("path identifiers", () => {
  it.each([
    ["plain", "abc-123", "abc-123"],
    ["slash", "a/b", "a%2Fb"],
    ["query and fragment", "x?y#z", "x%3Fy%23z"],
    ["traversal with query", "../reset?", "..%2Freset%3F"],
    ["percent", "50%", "50%25"],
    ["encoded dots stay literal", "%2e%2e", "%252e%252e"],
    ["three dots", "...", "..."],
    ["unicode", "café", "caf%C3%A9"],
  ])("encodes %s", (_name, input, expected) => {
    expect(pathSegment(input)).toBe(expected);
  });

  it.each([".", ".."])("refuses the segment %s before any request", (segment) => {
    expect(() => pathSegment(segment)).toThrow(UnsafePathSegmentError);
    expect(() => apiPath`/api/conversations/${segment}`).toThrow(UnsafePathSegmentError);
    expect(() => pathSegments(`models/${segment}/x`)).toThrow(UnsafePathSegmentError);
  });

  it("builds paths from a template, one segment per value", () => {
    expect(apiPath`/api/nodes/${"my host"}/setup/chat`).toBe("/api/nodes/my%20host/setup/chat");
    expect(apiPath`/api/sessions/${"n/1"}/${7}/events`).toBe("/api/sessions/n%2F1/7/events");
    expect(pathSegments("org/model name")).toBe("org/model%20name");
    expect(queryValue("a&b=c")).toBe("a%26b%3Dc");
  });
});
