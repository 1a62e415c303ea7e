// HTTP requests to the agent through the shell's HTTP plugin, with the calling form of `fetch`.
// The answer is a standard streaming `Response`: the body is pulled from the native side piece by
// piece, so event streams reach the page as they arrive.
import { invoke } from "./core";

export type InvokeFn = <T>(
  cmd: string,
  args?: unknown,
  options?: { headers?: Record<string, string> },
) => Promise<T>;

/** The extra options the plugin understands beside those of `fetch`. */
export interface PluginFetchInit extends RequestInit {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

/** The request record of `plugin:http|fetch`. */
export interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: number[] | null;
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export const REQUEST_CANCELLED = "Request cancelled";
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function toBytes(chunk: unknown): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk;
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
  if (ArrayBuffer.isView(chunk)) return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (Array.isArray(chunk)) return Uint8Array.from(chunk as number[]);
  throw new TypeError("the body chunk is not bytes");
}

function readOnlyHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers(pairs);
  for (const method of ["append", "set", "delete"] as const) {
    Object.defineProperty(headers, method, {
      value: () => {
        throw new TypeError("the headers of a response are read-only");
      },
    });
  }
  return headers;
}

// The platform's Response has no settable URL and filters some headers; give it the answered
// ones, read-only, and keep them on every clone.
function decorate(response: Response, url: string, pairs: [string, string][]): Response {
  const clone = response.clone.bind(response);
  Object.defineProperties(response, {
    url: { value: url, enumerable: true },
    headers: { value: readOnlyHeaders(pairs), enumerable: true },
    clone: { value: () => decorate(clone(), url, pairs) },
  });
  return response;
}

export function createPluginFetch(call: InvokeFn) {
  return async function pluginFetch(input: RequestInfo | URL, init?: PluginFetchInit): Promise<Response> {
    const signal = init?.signal ?? undefined;
    if (signal?.aborted) throw new Error(REQUEST_CANCELLED);

    const { maxRedirections, connectTimeout, proxy, danger, ...requestInit } = init ?? {};

    const headers = new Headers(init?.headers ?? undefined);
    const request = new Request(input, requestInit);
    const buffer = await request.arrayBuffer();
    const data = buffer.byteLength !== 0 ? Array.from(new Uint8Array(buffer)) : null;
    // The caller's own headers win; the normalised request only fills in what they lack (such as
    // the content type a text body implies).
    for (const [name, value] of request.headers) {
      if (!headers.has(name)) headers.set(name, value);
    }
    const pairs: [string, string][] = Array.from(headers.entries());

    if (signal?.aborted) throw new Error(REQUEST_CANCELLED);

    const clientConfig: ClientConfig = { method: request.method, url: request.url, headers: pairs, data };
    if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
    if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;
    if (proxy !== undefined) clientConfig.proxy = proxy;
    if (danger !== undefined) clientConfig.danger = danger;

    const rid = await call<number>("plugin:http|fetch", { clientConfig });
    const cancelRequest = () => {
      call("plugin:http|fetch_cancel", { rid }).catch(() => {});
    };
    if (signal?.aborted) {
      cancelRequest();
      throw new Error(REQUEST_CANCELLED);
    }
    signal?.addEventListener("abort", cancelRequest);

    let answer: FetchSendAnswer;
    try {
      answer = await call<FetchSendAnswer>("plugin:http|fetch_send", { rid });
    } catch (error) {
      if (signal?.aborted) throw new Error(REQUEST_CANCELLED, { cause: error });
      throw error;
    } finally {
      // Once answered the request is no longer the native side's to cancel (the body is, below).
      // A signal that outlives this request, such as a view's that reconnects its stream, must
      // not keep one cancel for every request it ever started.
      signal?.removeEventListener("abort", cancelRequest);
    }

    const bodyRid = answer.rid;
    let bodyCancelled = false;
    const cancelBody = () => {
      if (bodyCancelled) return;
      bodyCancelled = true;
      call("plugin:http|fetch_cancel_body", { rid: bodyRid }).catch(() => {});
    };

    if (signal?.aborted) {
      cancelBody();
      throw new Error(REQUEST_CANCELLED);
    }

    let body: ReadableStream<Uint8Array> | null = null;
    if (NULL_BODY_STATUSES.has(answer.status)) {
      // Nothing will read this body, so free it on the native side now.
      cancelBody();
    } else {
      let settled = false;
      let onAbort: (() => void) | undefined;
      const settle = () => {
        settled = true;
        if (onAbort) signal?.removeEventListener("abort", onAbort);
      };
      body = new ReadableStream<Uint8Array>({
        start(controller) {
          if (!signal) return;
          onAbort = () => {
            if (settled) return;
            settle();
            controller.error(new Error(REQUEST_CANCELLED));
            cancelBody();
          };
          signal.addEventListener("abort", onAbort);
        },
        async pull(controller) {
          let bytes: Uint8Array;
          try {
            bytes = toBytes(await call<unknown>("plugin:http|fetch_read_body", { rid: bodyRid }));
          } catch (error) {
            if (settled) return;
            settle();
            controller.error(error);
            cancelBody();
            return;
          }
          if (settled) return;
          if (bytes.length === 0 || bytes[bytes.length - 1] === 1) {
            // The native side frees the body once it has answered its end.
            bodyCancelled = true;
            settle();
            controller.close();
            return;
          }
          controller.enqueue(bytes.subarray(0, bytes.length - 1));
        },
        cancel() {
          if (settled) return;
          settle();
          cancelBody();
        },
      });
    }

    const response = new Response(body, { status: answer.status, statusText: answer.statusText });
    return decorate(response, answer.url, answer.headers);
  };
}

export const pluginFetch = createPluginFetch((cmd, args, options) => invoke(cmd, args, options));
