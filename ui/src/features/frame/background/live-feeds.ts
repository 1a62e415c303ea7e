import { insideNativeShell, invoke } from "@/bridge";
import { fetchStatus, readAgentStatus, readCapability, readConversationSummary, readNode, readNodeProfile } from "@/agent/api/fleet";
import { subscribeEvents } from "@/agent/events";
import { listUnder } from "@/agent/read";
import { fetchRunners, fetchTelemetry, readDownloads, readRunner, type Runner } from "@/agent/api/local-models";
import { readModelDirectory, readRuntime } from "@/agent/api/catalog";
import { readSessionsOverview, readTunnels } from "@/agent/api/sessions";
import { useAppStore } from "@/store";
import { trayReportJson } from "./tray-report";
import { sessionNotifications } from "./session-notifications";

export const pollingPeriodMs = 3_000;
export const telemetryPeriodMs = 1_000;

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
    case "serving":
      useAppStore.setState({ runners: listUnder(payload, "runners").map(readRunner) });
      break;
    case "activity":
      useAppStore.setState({ downloads: readDownloads(payload) });
      break;
    default:
      break;
  }
}

/** Applies one channel payload of the catalog feed to the store. */
export function applyCatalogChannel(channel: string, payload: unknown): void {
  const store = useAppStore.getState();
  switch (channel) {
    case "providers":
      store.applyRuntimes(listUnder(payload, "providers").map(readRuntime));
      break;
    case "models":
      store.applyModelDirectory(readModelDirectory(payload));
      break;
    case "sessions":
      store.applySessions(readSessionsOverview(payload));
      break;
    case "tunnels":
      store.applyTunnels(readTunnels(payload));
      break;
    default:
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
    void (async () => {
      try {
        await useAppStore.getState().refresh();
        let runners: Runner[] = [];
        try {
          runners = await fetchRunners();
        } catch {
          runners = [];
        }
        useAppStore.setState({ runners });
      } catch {
        // A failed pass is simply followed by the next one.
      } finally {
        busy = false;
      }
    })();
  }, pollingPeriodMs);
}

function fleetFeed(): void {
  subscribeEvents(["node", "serving", "fleet", "activity", "conversations"], {
    onChannel: applyFleetChannel,
    onReachability: (reachable) => {
      useAppStore.getState().reportReachability(reachable);
      if (!reachable) useAppStore.setState({ runners: [] });
    },
    onUnsupported: () => {
      console.warn("this daemon has no event stream — falling back to polling");
      startPollingFallback();
    },
  });
}

function catalogFeed(): void {
  subscribeEvents(["providers", "models", "sessions", "tunnels"], {
    onChannel: applyCatalogChannel,
    onUnsupported: () => {
      const store = useAppStore.getState();
      void store.loadRuntimes();
      void store.loadModels();
      void store.loadSessions();
    },
  });
}

/** Screens that show the hardware readings, besides the GPU bar. */
const telemetryScreens = new Set(["devices", "hardware"]);

/** Reads the hardware every second while the GPU bar, the devices screen or the hardware page shows it. */
export function telemetryPoll(): void {
  setInterval(() => {
    const s = useAppStore.getState();
    if (!(s.showGpuStatusBar || telemetryScreens.has(s.screen)) || document.visibilityState !== "visible") return;
    if (!s.agentReachable) {
      useAppStore.setState({ telemetry: null });
      return;
    }
    void fetchTelemetry().then(
      (telemetry) => useAppStore.setState({ telemetry }),
      () => useAppStore.setState({ telemetry: null }),
    );
  }, telemetryPeriodMs);
}

/** Tells the tray what the agent does, once at start and whenever the report changes. */
export function trayPush(): void {
  if (!insideNativeShell()) return;
  let lastSent = "";
  const push = () => {
    const text = trayReportJson(useAppStore.getState());
    if (text === lastSent) return;
    lastSent = text;
    void invoke("tray_update", { state: JSON.parse(text) as unknown }).catch(() => undefined);
  };
  push();
  useAppStore.subscribe(push);
}

let feedsStarted = false;

export function startLiveFeeds(): void {
  if (feedsStarted) return;
  feedsStarted = true;
  void ensureAgentOnStart();
  fleetFeed();
  catalogFeed();
  telemetryPoll();
  trayPush();
  sessionNotifications();
}
