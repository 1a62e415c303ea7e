import { insideNativeShell, invoke } from "@/bridge";
import { fetchStatus, readAgentStatus, readCapability, readConversationSummary, readNode, readNodeProfile } from "@/agent/api/fleet";
import { subscribeEvents } from "@/agent/events";
import { listUnder } from "@/agent/read";
import { useAppStore } from "@/store";

export const pollingPeriodMs = 3_000;

/** Inside the shell the native side starts the agent; in a browser a status answer is enough. */
export async function ensureAgentOnStart(): Promise<void> {
  let reachable: boolean;
  if (insideNativeShell()) {
    try {
      reachable = (await invoke<unknown>("ensure_agent_running")) === true;
    } catch {
      reachable = false;
    }
  } else {
    try {
      await fetchStatus();
      reachable = true;
    } catch {
      reachable = false;
    }
  }
  const store = useAppStore.getState();
  store.markStartupSettled(reachable);
  if (reachable) await store.refresh();
}

/** Applies one channel payload of the fleet feed to the store. */
export function applyFleetChannel(channel: string, payload: unknown): void {
  const store = useAppStore.getState();
  switch (channel) {
    case "node":
      useAppStore.setState({ status: readAgentStatus(payload) });
      break;
    case "fleet":
      store.applyFleet(
        listUnder(payload, "nodes").map(readNode),
        listUnder(payload, "capabilities").map(readCapability),
        listUnder(payload, "profiles").map(readNodeProfile),
      );
      break;
    case "conversations":
      store.applyConversations(listUnder(payload, "conversations").map(readConversationSummary));
      break;
    default:
      // The serving and activity channels feed the local-models work.
      break;
  }
}

let pollingStarted = false;

/** Refreshes every 3 s while the page is visible; a pass never overlaps the previous one. */
export function startPollingFallback(): void {
  if (pollingStarted) return;
  pollingStarted = true;
  let busy = false;
  setInterval(() => {
    if (busy || document.visibilityState !== "visible") return;
    busy = true;
    void useAppStore
      .getState()
      .refresh()
      .catch(() => undefined)
      .finally(() => {
        busy = false;
      });
  }, pollingPeriodMs);
}

function fleetFeed(): void {
  subscribeEvents(["node", "serving", "fleet", "activity", "conversations"], {
    onChannel: applyFleetChannel,
    onReachability: (reachable) => useAppStore.getState().reportReachability(reachable),
    onUnsupported: () => {
      console.warn("this daemon has no event stream — falling back to polling");
      startPollingFallback();
    },
  });
}

let feedsStarted = false;

export function startLiveFeeds(): void {
  if (feedsStarted) return;
  feedsStarted = true;
  void ensureAgentOnStart();
  fleetFeed();
}
