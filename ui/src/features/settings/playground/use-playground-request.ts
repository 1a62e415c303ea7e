import { useCallback, useEffect, useRef, useState } from "react";
import { agentBaseUrl, agentFetch } from "@/agent/client";
import { playgroundError, playgroundHeaders, playgroundRefreshMs, type PlaygroundEndpoint } from "./playground-model";

export interface PlaygroundAnswer {
  state: "running" | "done" | "stopped" | "failed";
  status: number | null;
  statusText: string;
  headers: [string, string][];
  body: string;
  streamed: boolean;
  firstByteMilliseconds: number | null;
  totalMilliseconds: number | null;
  error: string;
}

const running: PlaygroundAnswer = {
  state: "running",
  status: null,
  statusText: "",
  headers: [],
  body: "",
  streamed: false,
  firstByteMilliseconds: null,
  totalMilliseconds: null,
  error: "",
};

/** One request at a time to the gateway, read as it arrives; leaving the page aborts it. */
export function usePlaygroundRequest(onHead: (streamed: boolean) => void) {
  const [answer, setAnswer] = useState<PlaygroundAnswer | null>(null);
  const controller = useRef<AbortController | null>(null);

  useEffect(() => () => controller.current?.abort(), []);

  const send = useCallback(
    async (endpoint: PlaygroundEndpoint, body: string) => {
      if (controller.current !== null) return;
      const abort = new AbortController();
      controller.current = abort;
      const start = performance.now();
      const since = () => performance.now() - start;
      // What the page shows lags the stream by at most one refresh period.
      let shown: PlaygroundAnswer = running;
      const show = (next: PlaygroundAnswer) => {
        shown = next;
        setAnswer(next);
      };
      let timer: ReturnType<typeof setTimeout> | undefined;
      show(running);
      try {
        const response = await agentFetch(agentBaseUrl + endpoint.path, {
          method: endpoint.method,
          headers: Object.fromEntries(playgroundHeaders(endpoint)),
          body: endpoint.method === "POST" ? body : undefined,
          signal: abort.signal,
        });
        const streamed = (response.headers.get("content-type") ?? "").includes("text/event-stream");
        const head: PlaygroundAnswer = { ...running, status: response.status, statusText: response.statusText, headers: [...response.headers], streamed };
        show(head);
        onHead(streamed);

        const decoder = new TextDecoder();
        let text = "";
        let firstByte: number | null = null;
        let lastRefresh = 0;
        const refresh = () => {
          timer = undefined;
          lastRefresh = performance.now();
          show({ ...head, body: text, firstByteMilliseconds: firstByte });
        };
        const reader = response.body?.getReader();
        if (reader === undefined) {
          text = await response.text();
          firstByte = since();
        } else {
          // Not every transport ends a pending read when the request is aborted; cancelling does.
          abort.signal.addEventListener("abort", () => void reader.cancel().catch(() => undefined), { once: true });
          for (;;) {
            const { done, value } = await reader.read();
            abort.signal.throwIfAborted();
            if (done) break;
            text += decoder.decode(value, { stream: true });
            if (firstByte === null) {
              firstByte = since();
              refresh();
            } else if (timer === undefined) {
              timer = setTimeout(refresh, Math.max(0, lastRefresh + playgroundRefreshMs - performance.now()));
            }
          }
          text += decoder.decode();
        }
        clearTimeout(timer);
        show({ ...head, body: text, state: "done", firstByteMilliseconds: firstByte, totalMilliseconds: since() });
      } catch (error) {
        clearTimeout(timer);
        const total = since();
        show(
          abort.signal.aborted
            ? { ...shown, state: "stopped", error: "", totalMilliseconds: total }
            : { ...shown, state: "failed", error: playgroundError(error), totalMilliseconds: total },
        );
      } finally {
        controller.current = null;
      }
    },
    [onHead],
  );

  const stop = useCallback(() => controller.current?.abort(), []);
  return { answer, send, stop, busy: answer?.state === "running" };
}
