import { errorMessage } from "@/agent/errors";
import { sleep } from "@/agent/client";
import {
  beginLoginRequest,
  emptyLogin,
  enrollWithAccount,
  enrollWithKey,
  fetchLogin,
  resetDevice,
  type LoginState,
} from "@/agent/api/account";
import { invoke, insideNativeShell } from "@/bridge";
import type { AccountSlice } from "../state/account";
import { emptyGenerationSlot } from "../state/generation";
import type { AppState, SliceCreator } from "../types";

export type { AccountSlice, Done } from "../state/account";

export { emptyLogin, type LoginState } from "@/agent/api/account";

export const loginPollPeriod = 2_000;

let loginGeneration = 0;

/** Opens an address in the system browser; a plain browsing context when the shell cannot. */
export async function openSignInPage(url: string): Promise<void> {
  try {
    if (!insideNativeShell()) throw new Error("no shell");
    await invoke("plugin:opener|open_url", { url });
  } catch {
    try {
      window.open(url, "_blank");
    } catch {
      // Nothing can open it; the screen still shows the code and address.
    }
  }
}

/** Only web addresses may go to the browser; anything else from the agent is not opened. */
function openableAddress(url: string): boolean {
  try {
    const protocol = new URL(url).protocol;
    return protocol === "https:" || protocol === "http:";
  } catch {
    return false;
  }
}

export const createAccountSlice: SliceCreator<AccountSlice> = (set, get) => ({
  login: emptyLogin,
  continueWithoutAccount: false,
  setupGuideActive: false,
  async beginLogin() {
    const attempt = ++loginGeneration;
    let login: LoginState;
    try {
      login = await beginLoginRequest();
    } catch (error) {
      if (attempt === loginGeneration) {
        set({ login: { ...get().login, phase: "failed", failureReason: errorMessage(error, "sign-in failed") } });
      }
      return;
    }
    if (attempt !== loginGeneration) return;
    set({ login });
    const address = login.authorizeUrl !== "" ? login.authorizeUrl : login.verificationUriComplete;
    if (address !== "" && openableAddress(address)) void openSignInPage(address);

    while (login.phase !== "ready" && login.phase !== "failed") {
      await sleep(loginPollPeriod);
      if (attempt !== loginGeneration) return;
      try {
        login = await fetchLogin();
      } catch {
        continue;
      }
      if (attempt !== loginGeneration) return;
      set({ login });
    }
    if (login.phase === "ready") {
      if (get().status?.enrolled) await get().attachAccount();
      else await get().refreshSetup();
    }
  },
  cancelLogin() {
    loginGeneration++;
    set({ login: emptyLogin });
  },
  async attachAccount() {
    try {
      const status = await enrollWithAccount("", "");
      set({ status, login: emptyLogin });
      await get().refresh();
    } catch (error) {
      set({ login: { ...emptyLogin, phase: "failed", failureReason: errorMessage(error, "could not attach this device to your account") } });
    }
  },
  async enroll(controlUrl, key, hostname, done) {
    let status;
    try {
      status = await enrollWithKey(controlUrl, key, hostname);
    } catch (error) {
      done(errorMessage(error, "enrollment failed"));
      return;
    }
    set({ status });
    done(null);
    await get().refresh();
  },
  async completeOnboarding(hostname, role, done) {
    let status;
    try {
      status = await enrollWithAccount(hostname, role);
    } catch (error) {
      done(errorMessage(error, "could not connect this device"));
      return;
    }
    set({ setupGuideActive: true, status });
    done(null);
    await get().refresh();
  },
  openSetupGuide() {
    set({ setupGuideActive: true });
  },
  closeSetupGuide() {
    set({ setupGuideActive: false, screen: "sessions" });
    void get().refresh();
  },
  setContinueWithoutAccount(flag) {
    set({ continueWithoutAccount: flag });
  },
  async removeThisDevice(everything, onError) {
    try {
      await resetDevice(everything ? "everything" : "disconnect");
    } catch (error) {
      onError(errorMessage(error, "could not remove this device"));
      return;
    }
    const reset: Partial<AppState> = {
      status: null,
      setup: null,
      downloads: null,
      selectedCapability: null,
      activeConversation: null,
      managedNode: null,
      installedModels: [],
      installedGroups: [],
      ungroupedModels: [],
      runners: [],
      conversations: [],
      nodes: [],
      capabilities: [],
      turns: [],
      generatedImages: [],
      generatedClips: [],
      generatedModels: [],
      generatedTracks: [],
      generatedSpeech: [],
      transcriptions: [],
      chosenSetupModels: {},
      image: emptyGenerationSlot,
      video: emptyGenerationSlot,
      threeDimensional: emptyGenerationSlot,
      music: emptyGenerationSlot,
      voice: emptyGenerationSlot,
      transcription: emptyGenerationSlot,
      setupGuideActive: false,
      continueWithoutAccount: false,
      login: emptyLogin,
      screen: "sessions",
    };
    set(reset);
    await get().refresh();
  },
});
