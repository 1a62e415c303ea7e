import { describe, expect, it } from "vitest";
import { readDirectoryModel } from "@/agent/api/catalog";
import {
  buildCurlCommand,
  elapsedText,
  endpointFor,
  exampleBody,
  extractStreamText,
  modelsForDialect,
  parseBody,
  playgroundError,
  prettyBody,
} from "./playground-model";

describe("models for an endpoint", () => {
  const models = [
    { name: "zeta", node: "laptop", dialects: ["openai-chat"] },
    { name: "Alpha", node: "laptop", dialects: ["openai-chat", "anthropic-messages"] },
    { name: "local", node: "studio", thisDevice: true, dialects: ["openai-chat"] },
    { name: "loading", state: "loading", dialects: ["openai-chat"] },
    { name: "away", online: false, dialects: ["openai-chat"] },
    { name: "embed", dialects: ["openai-embeddings"] },
  ].map(readDirectoryModel);

  it.each([
    ["openai-chat", ["local", "Alpha", "zeta"]],
    ["anthropic-messages", ["Alpha"]],
    [null, ["local", "Alpha", "embed", "zeta"]],
  ])("%s: serving, online and speaking it, this device first, then by name", (dialect, names) => {
    expect(modelsForDialect(models, dialect).map((m) => m.name)).toEqual(names);
  });
});

describe("bodies", () => {
  it("names a stand-in model while no model is known, and has no example for a listing", () => {
    expect(JSON.parse(exampleBody(endpointFor("openai-chat"), ""))).toEqual({
      model: "computer/model",
      messages: [
        { role: "system", content: "You are concise." },
        { role: "user", content: "Say hello in three languages, one line each." },
      ],
      max_tokens: 1024,
      stream: true,
    });
    expect(exampleBody(endpointFor("openai-completions"), "m")).toBe('{\n  "model": "m",\n  "prompt": "def fibonacci(n):\\n",\n  "max_tokens": 64,\n  "stream": true\n}');
    expect(exampleBody(endpointFor("openai-models"), "m")).toBe("");
    expect(endpointFor("no-such-endpoint").key).toBe("openai-chat");
  });

  it.each([
    ["  \n", "the body is empty"],
    ["[1, 2]", "the body must be a JSON object"],
    ["null", "the body must be a JSON object"],
    ["42", "the body must be a JSON object"],
    ['{"model": ', /JSON/],
    ['{"model": "m"}', ""],
  ])("reads %j", (text, error) => {
    const parsed = parseBody(text);
    if (error === "") expect(parsed).toEqual({ value: { model: "m" }, error: "" });
    else expect(parsed.error).toMatch(error);
  });

  it("pretty-prints JSON and leaves anything else as it is", () => {
    expect(prettyBody('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(prettyBody("404 page not found")).toBe("404 page not found");
  });
});

describe("stream text", () => {
  const data = (value: unknown) => `data: ${JSON.stringify(value)}`;
  it.each([
    [
      "chat completions with reasoning",
      [data({ choices: [{ delta: { reasoning_content: "Hmm. " } }] }), data({ choices: [{ delta: { reasoning: "ok" } }] }), data({ choices: [{ delta: { content: "Hello" } }, { delta: { content: "!" } }] }), "data: [DONE]"],
      { text: "Hello!", thinking: "Hmm. ok" },
    ],
    ["completions", [data({ choices: [{ text: "  return n" }] }), data({ choices: [{ delta: {}, text: " if n < 2" }] })], { text: "  return n if n < 2", thinking: "" }],
    [
      "responses",
      ["event: response.output_text.delta", data({ type: "response.reasoning_text.delta", delta: "think" }), data({ type: "response.output_text.delta", delta: "Hej" }), data({ type: "response.output_text.delta", delta: 7 })],
      { text: "Hej", thinking: "think" },
    ],
    [
      "messages",
      [
        "event: content_block_delta",
        data({ type: "content_block_delta", delta: { type: "thinking_delta", thinking: "Let me see" } }),
        data({ type: "content_block_delta", delta: { type: "text_delta", text: "Bonjour" } }),
        data({ type: "message_stop" }),
      ],
      { text: "Bonjour", thinking: "Let me see" },
    ],
    ["noise", ["data:", "data: not json", "data: [1,2]", ": keep-alive", "retry: 10", "datum: {}"], { text: "", thinking: "" }],
  ])("%s", (_name, lines, extracted) => {
    expect(extractStreamText(lines.join("\r\n"))).toEqual(extracted);
  });
});

describe("the curl command line", () => {
  it.each([
    [
      "a streaming chat",
      "openai-chat",
      '{\n  "model": "m",\n  "stream": true\n}',
      'curl -N http://127.0.0.1:36121/v1/chat/completions \\\n  -H "Authorization: Bearer $QUILLMAR_KEY" \\\n  -H "Content-Type: application/json" \\\n  -d \'{"model":"m","stream":true}\'',
    ],
    [
      "a body that does not parse, with a quote",
      "openai-completions",
      "{\"prompt\": \"it's\"",
      'curl http://127.0.0.1:36121/v1/completions \\\n  -H "Authorization: Bearer $QUILLMAR_KEY" \\\n  -H "Content-Type: application/json" \\\n  -d \'{"prompt": "it\'\\\'\'s"\'',
    ],
    [
      "an Anthropic message",
      "anthropic-messages",
      '{"model":"m","stream":false}',
      'curl http://127.0.0.1:36121/v1/messages \\\n  -H "x-api-key: $QUILLMAR_KEY" \\\n  -H "Content-Type: application/json" \\\n  -H "anthropic-version: 2023-06-01" \\\n  -d \'{"model":"m","stream":false}\'',
    ],
    ["a listing", "openai-models", "", 'curl http://127.0.0.1:36121/v1/models \\\n  -H "Authorization: Bearer $QUILLMAR_KEY"'],
  ])("for %s", (_name, key, body, command) => {
    expect(buildCurlCommand(endpointFor(key), body)).toBe(command);
  });
});

describe("texts", () => {
  it.each([
    [0, "0 ms"],
    [12.4, "12 ms"],
    [999.4, "999 ms"],
    [1_000, "1.00 s"],
    [12_345, "12.35 s"],
  ])("%d ms reads %s", (ms, text) => expect(elapsedText(ms)).toBe(text));

  it.each([
    [new TypeError("Failed to fetch"), "Failed to fetch"],
    [new Error(""), "the request failed"],
    [{ odd: true }, "the request failed"],
  ])("explains a failure of %o", (error, start) => {
    expect(playgroundError(error)).toBe(
      `${start} — no answer from Quillmar at http://127.0.0.1:36121. Is it running? In a browser window, the daemon may also have refused one of the request's headers (update Quillmar).`,
    );
  });
});
