import type { SliceCreator } from "../types";

export interface LoginState {
  phase: string;
  authorizeUrl: string;
  userCode: string;
  verificationUri: string;
  verificationUriComplete: string;
  failureReason: string;
}

export const emptyLogin: LoginState = {
  phase: "",
  authorizeUrl: "",
  userCode: "",
  verificationUri: "",
  verificationUriComplete: "",
  failureReason: "",
};

// Sign-in, enrollment and device settings add their actions here.
export interface AccountSlice {
  login: LoginState;
  continueWithoutAccount: boolean;
  setupGuideActive: boolean;
  setContinueWithoutAccount(flag: boolean): void;
}

export const createAccountSlice: SliceCreator<AccountSlice> = (set) => ({
  login: emptyLogin,
  continueWithoutAccount: false,
  setupGuideActive: false,
  setContinueWithoutAccount(flag) {
    set({ continueWithoutAccount: flag });
  },
});
