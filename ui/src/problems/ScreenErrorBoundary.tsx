import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportProblem } from "./capture";

interface Props {
  screen: string;
  children?: ReactNode;
}

interface State {
  error: Error | null;
}

/** The failing component's name: the first word after "at " at the start of a stack line. */
export function failingComponent(componentStack: string | null | undefined): string {
  const match = /^\s*at (\S+)/m.exec(componentStack ?? "");
  return match?.[1] ?? "";
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

export class ScreenErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: asError(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const e = asError(error);
    const location = [this.props.screen, failingComponent(info.componentStack)].filter((p) => p !== "").join(" · ");
    void reportProblem(`${e.name}: ${e.message}`, location);
  }

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div style={{ display: "flex", justifyContent: "center", padding: 32 }}>
        <div style={{ display: "flex", flexDirection: "column", gap: 10, maxWidth: "52ch" }}>
          <div style={{ fontSize: 15, fontWeight: 600 }}>This screen stopped working</div>
          <div className="text-text-muted" style={{ fontSize: 13 }}>
            It has been noted under Settings › Problems and goes to Quillmar’s developers with this computer’s version.
            The rest of the app still works.
          </div>
          <div className="text-text-faint" style={{ fontSize: 12, fontFamily: "var(--mono)", wordBreak: "break-all" }}>
            {error.message}
          </div>
          <div>
            <button type="button" className="button" onClick={() => this.setState({ error: null })}>
              Try again
            </button>
          </div>
        </div>
      </div>
    );
  }
}
