import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
}

/** Keeps a failing screen from taking the page down; keyed by screen, so leaving it clears the error. */
export class ScreenErrorBoundary extends Component<{ children?: ReactNode; screen: string }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`the ${this.props.screen} screen failed`, error, info.componentStack);
  }

  render() {
    if (this.state.error) {
      return (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 p-8 text-center" role="alert">
          <div className="text-[15px] font-medium">This screen stopped working</div>
          <div className="max-w-md text-[13px] text-red">{this.state.error.message || "something went wrong"}</div>
        </div>
      );
    }
    return this.props.children;
  }
}
