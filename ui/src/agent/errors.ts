/** The agent answered with a failing status; `detail` is its JSON object, or an empty object. */
export class AgentHttpError extends Error {
  readonly status: number;
  readonly detail: Record<string, unknown>;
  constructor(message: string, status: number, detail: Record<string, unknown> = {}) {
    super(message);
    this.name = "AgentHttpError";
    this.status = status;
    this.detail = detail;
  }
}

/** The agent answered 404 without a JSON body: it is too old to have the endpoint. */
export class MissingEndpointError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "MissingEndpointError";
  }
}

/** A failed access request; `body` is the parsed answer (an empty object for an empty answer). */
export class AccessError extends Error {
  readonly status: number;
  readonly body: unknown;
  constructor(message: string, status: number, body: unknown = {}) {
    super(message);
    this.name = "AccessError";
    this.status = status;
    this.body = body;
  }
}

/** A path identifier that would change which endpoint a request reaches. */
export class UnsafePathSegmentError extends Error {
  constructor(segment: string) {
    super(`refusing the path identifier "${segment}"`);
    this.name = "UnsafePathSegmentError";
  }
}

export type Availability = "loading" | "ready" | "missing" | "failed";

export function availabilityOf(error: unknown): "missing" | "failed" {
  return error instanceof MissingEndpointError ? "missing" : "failed";
}

export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}

export function missingEndpointText(path: string): string {
  return `this Quillmar daemon has no ${path} yet — update it`;
}
