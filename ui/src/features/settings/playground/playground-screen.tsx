import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { copyText } from "@/features/files";
import { Button } from "@/kit/button";
import { PageFrame } from "@/kit/page-frame";
import { Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectTrigger, SelectValue } from "@/kit/select";
import { Switch } from "@/kit/switch";
import { useAppStore } from "@/store";
import { ErrorLine } from "../pieces";
import {
  apiNames,
  buildCurlCommand,
  defaultEndpointKey,
  endpointFor,
  exampleBody,
  modelsForDialect,
  parseBody,
  playgroundEndpoints,
  playgroundHeaders,
  type PlaygroundEndpoint,
} from "./playground-model";
import { ResponseView, type ResponseTab } from "./response-view";
import { usePlaygroundRequest } from "./use-playground-request";

const copiedMs = 1_500;

function EndpointSelect({ value, onChange }: { value: string; onChange: (key: string) => void }) {
  return (
    <div className="flex flex-col gap-1">
      <span id="playground-endpoint" className="text-[12px] text-text-muted">
        Endpoint
      </span>
      <Select value={value} onValueChange={onChange}>
        <SelectTrigger aria-labelledby="playground-endpoint" className="h-8 min-w-64 text-[13px]">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {(["openai", "anthropic"] as const).map((api) => (
            <SelectGroup key={api}>
              <SelectLabel>{apiNames[api]}</SelectLabel>
              {playgroundEndpoints
                .filter((endpoint) => endpoint.api === api)
                .map((endpoint) => (
                  <SelectItem key={endpoint.key} value={endpoint.key}>
                    <span className="inline-block w-10 font-mono text-[11px] text-text-faint">{endpoint.method}</span>
                    <span className="font-mono text-[12px]">{endpoint.path}</span>
                  </SelectItem>
                ))}
            </SelectGroup>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function HeadersBox({ endpoint }: { endpoint: PlaygroundEndpoint }) {
  return (
    <div className="flex flex-col gap-1" role="group" aria-label="Headers">
      <span className="text-[12px] text-text-muted">Headers</span>
      <div className="rounded-md border bg-surface px-3 py-2 font-mono text-[12px]">
        {playgroundHeaders(endpoint).map(([name, value]) => (
          <div key={name}>
            {name}: {value}
          </div>
        ))}
        <div>
          Authorization: <span className="text-text-faint">Bearer ‹this window’s control token›</span>
        </div>
      </div>
      {endpoint.api === "anthropic" && (
        <p className="text-[12px] text-text-muted">Anthropic clients send the key as x-api-key instead — the gateway takes either, and the curl uses it.</p>
      )}
    </div>
  );
}

export function PlaygroundScreen() {
  const directory = useAppStore((s) => s.modelDirectory);
  const [endpointKey, setEndpointKey] = useState(defaultEndpointKey);
  const [picked, setPicked] = useState("");
  const [edited, setEdited] = useState<Record<string, string>>({});
  const [tab, setTab] = useState<ResponseTab>("body");
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onHead = useCallback((streamed: boolean) => setTab(streamed ? "text" : "body"), []);
  const { answer, send, stop, busy } = usePlaygroundRequest(onHead);

  // Asked once when the page shows; the store keeps the directory current from then on.
  useEffect(() => {
    const store = useAppStore.getState();
    if (store.modelsAvailability !== "ready") void store.loadModels();
  }, []);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const endpoint = endpointFor(endpointKey);
  const models = useMemo(() => modelsForDialect(directory?.models ?? [], endpoint.dialect), [directory, endpoint.dialect]);
  const currentModel = models.some((m) => m.name === picked) ? picked : (models[0]?.name ?? "");
  const body = edited[endpoint.key] ?? exampleBody(endpoint, currentModel);
  const isPost = endpoint.method === "POST";
  const parsed = useMemo(() => parseBody(body), [body]);
  const modelShown = parsed.value !== null && typeof parsed.value.model === "string" ? parsed.value.model : currentModel;
  const modelListed = models.some((m) => m.name === modelShown);
  const canSend = !busy && (!isPost || parsed.value !== null);

  const setBody = (text: string) => setEdited((old) => ({ ...old, [endpoint.key]: text }));
  const rewrite = (change: Record<string, unknown>) => {
    if (parsed.value !== null) setBody(JSON.stringify({ ...parsed.value, ...change }, null, 2));
  };
  const sendNow = () => {
    if (canSend) void send(endpoint, body);
  };
  const copy = async () => {
    if (!(await copyText(buildCurlCommand(endpoint, body)))) return;
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), copiedMs);
  };
  const onBodyKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      sendNow();
    }
  };

  const speaks =
    endpoint.dialect !== null && models.length === 0
      ? "No model serving on your devices speaks it right now — start one in This device, or try the other API."
      : endpoint.dialect === null
        ? "Every model your devices serve, by the name a tool uses."
        : "The body's model is any name the list shows; the gateway relays to the device that serves it.";

  return (
    <PageFrame title="Playground" description="Try any model on your devices through the same API your tools use.">
      <div className="grid grid-cols-1 gap-8 2xl:grid-cols-2">
        <section aria-label="Request" className="flex min-w-0 flex-col gap-4">
          <div className="flex flex-wrap items-end gap-3">
            <EndpointSelect value={endpoint.key} onChange={setEndpointKey} />
            {endpoint.dialect !== null && (
              <div className="flex min-w-0 flex-col gap-1">
                <span id="playground-model" className="text-[12px] text-text-muted">
                  Model
                </span>
                <Select
                  value={modelShown}
                  disabled={models.length === 0 && modelShown === ""}
                  onValueChange={(model) => {
                    setPicked(model);
                    rewrite({ model });
                  }}
                >
                  <SelectTrigger aria-labelledby="playground-model" className="h-8 max-w-[26rem] min-w-56 text-[13px]">
                    <SelectValue placeholder="no model speaks this API" />
                  </SelectTrigger>
                  <SelectContent>
                    {!modelListed && modelShown !== "" && <SelectItem value={modelShown}>{modelShown} · not serving this API now</SelectItem>}
                    {models.map((model) => (
                      <SelectItem key={`${model.node}/${model.name}`} value={model.name}>
                        {model.name} · {model.runtimeDisplayName}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </div>
            )}
          </div>
          <p className="text-[13px] text-text-muted">
            {apiNames[endpoint.api]} · {endpoint.label}. {speaks}
          </p>
          <HeadersBox endpoint={endpoint} />
          {isPost && (
            <div className="flex flex-col gap-1.5">
              <div className="flex items-center justify-between gap-3">
                <label htmlFor="playground-body" className="text-[12px] text-text-muted">
                  Body
                </label>
                <div className="flex items-center gap-3">
                  {endpoint.streams && (
                    <div className="flex items-center gap-1.5">
                      <Switch
                        id="playground-stream"
                        size="sm"
                        checked={parsed.value?.stream === true}
                        disabled={parsed.value === null}
                        onCheckedChange={(on) => rewrite({ stream: on })}
                      />
                      <label htmlFor="playground-stream" className="text-[12px]">
                        Stream
                      </label>
                    </div>
                  )}
                  <Button
                    size="xs"
                    variant="ghost"
                    title="Back to the example"
                    onClick={() =>
                      setEdited((old) => {
                        const next = { ...old };
                        delete next[endpoint.key];
                        return next;
                      })
                    }
                  >
                    Example
                  </Button>
                </div>
              </div>
              <textarea
                id="playground-body"
                className="min-h-72 resize-y rounded-md border border-input bg-transparent px-3 py-2 font-mono text-[12px] leading-relaxed outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
                spellCheck={false}
                autoCapitalize="off"
                autoCorrect="off"
                autoComplete="off"
                value={body}
                onChange={(event) => setBody(event.target.value)}
                onKeyDown={onBodyKey}
              />
              {parsed.value === null && <ErrorLine text={`Not JSON yet: ${parsed.error}`} />}
            </div>
          )}
          <div className="flex flex-wrap items-center gap-3">
            {busy ? (
              <Button size="sm" variant="outline" onClick={stop}>
                Stop
              </Button>
            ) : (
              <Button size="sm" disabled={!canSend} onClick={sendNow}>
                Send
              </Button>
            )}
            <Button size="sm" variant="outline" onClick={() => void copy()}>
              {copied ? "Copied" : "Copy as curl (bash, zsh)"}
            </Button>
            <span className="text-[12px] text-text-faint">⌘↩ sends</span>
          </div>
          <p className="text-[12px] text-text-muted">
            The curl reads a gateway key from $QUILLMAR_KEY — make one in Settings › General › API keys. From another device, use its address in place of
            127.0.0.1.
          </p>
        </section>
        <section aria-label="Response" className="flex min-w-0 flex-col gap-3">
          <h2 className="text-[15px] font-semibold">Response</h2>
          <ResponseView answer={answer} tab={tab} onTab={setTab} />
        </section>
      </div>
    </PageFrame>
  );
}
