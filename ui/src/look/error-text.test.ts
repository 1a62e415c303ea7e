import { describe, expect, it } from "vitest";
import { AgentHttpError } from "@/agent/errors";
import { errorText } from "./error-text";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["the error field of a trailing JSON object", new Error('409 Conflict: {"error":"busy"}'), "busy"],
    ["an agent error whose message is its JSON", new AgentHttpError('{"error":"no such node","code":7}', 404), "no such node"],
    ["a JSON part that does not parse", new Error("bad {not json"), "bad {not json"],
    ["an empty error field", new Error('failed {"error":""}'), 'failed {"error":""}'],
    ["an error field that is not text", new Error('failed {"error":{"deep":1}}'), 'failed {"error":{"deep":1}}'],
    ["a JSON list", new Error('failed {"x":1} [1]'), 'failed {"x":1} [1]'],
    ["a plain text rejection", "not allowed by the scope", "not allowed by the scope"],
    ["something that is not an error", 42, "42"],
  ])("%s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
