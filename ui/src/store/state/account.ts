import type { LoginState } from "@/agent/api/account";

export type Done = (error: string | null) => void;

export interface AccountSlice {
  login: LoginState;
  continueWithoutAccount: boolean;
  setupGuideActive: boolean;
  beginLogin(): Promise<void>;
  cancelLogin(): void;
  attachAccount(): Promise<void>;
  enroll(controlUrl: string, key: string, hostname: string, done: Done): Promise<void>;
  completeOnboarding(hostname: string, role: string, done: Done): Promise<void>;
  openSetupGuide(): void;
  closeSetupGuide(): void;
  setContinueWithoutAccount(flag: boolean): void;
  removeThisDevice(everything: boolean, onError: (message: string) => void): Promise<void>;
}
