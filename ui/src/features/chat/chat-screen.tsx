import { useEffect, useMemo } from "react";
import { ModelPicker, NoModelServing, StartFlowBanner, StopServingButton } from "@/features/model-picker";
import { useAppStore } from "@/store";
import type { ChatRun } from "@/store/state/chat";
import { ChatComposer } from "./chat-composer";
import { ChatTranscript } from "./chat-transcript";
import { ChatUsageLine } from "./chat-usage-line";
import { availableChatModels, startableChatModels } from "./model-lists";

// What changed in a running reply apart from its streamed text: new entries, and tool calls that finished.
function runSignature(run: ChatRun): string {
  let signature = String(run.entries.length);
  for (const tool of run.runningActivities.values()) {
    signature += `|${tool.finished ? 1 : 0}${tool.isError ? 1 : 0}${tool.artifacts.length}`;
  }
  return signature;
}

function ChatBody({ anyModel }: { anyModel: boolean }) {
  const run = useAppStore((s) => s.chatSession);
  // Only the reply of the conversation shown moves this view; another one streams unseen.
  const version = useAppStore((s) =>
    s.chatSession !== null && s.chatSession.conversationIdentifier === s.activeConversation ? s.sessionVersion : -1,
  );
  const turns = useAppStore((s) => s.turns);
  const active = useAppStore((s) => s.activeConversation);
  const chatError = useAppStore((s) => s.chatError);
  const chatUsage = useAppStore((s) => s.chatUsage);
  const noneSelected = useAppStore((s) => s.selectedCapability === null);

  const ours = run !== null && run.conversationIdentifier === active ? run : null;
  const entries = ours ? ours.entries : turns;
  const streaming = ours ? ours.streaming : null;
  const usage = ours ? ours.usage : chatUsage;
  const error = ours ? (ours.error ?? chatError) : chatError;
  const signature = ours ? runSignature(ours) : String(turns.length);

  let body;
  if (entries.length === 0 && streaming === null) {
    body = !anyModel ? (
      <NoModelServing title="No chat model is serving" />
    ) : (
      <div style={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center" }}>
        {noneSelected && <span style={{ fontSize: 13, color: "var(--text-faint)" }}>Choose a model above</span>}
      </div>
    );
  } else {
    body = (
      <ChatTranscript
        entries={entries}
        signature={signature}
        streaming={streaming}
        version={version}
        conversation={active}
        run={ours}
      />
    );
  }

  return (
    <>
      {body}
      {error !== null && error !== "" && (
        <div role="alert" style={{ color: "#F87171", fontSize: 12, padding: "4px 0", overflowWrap: "anywhere" }}>
          {error}
        </div>
      )}
      {usage && streaming === null && <ChatUsageLine usage={usage} />}
    </>
  );
}

/** Talks to a chat model that serves anywhere on the user's devices. */
export function ChatScreen() {
  const selected = useAppStore((s) => s.selectedCapability);
  const capabilities = useAppStore((s) => s.capabilities);
  const startableCapabilities = useAppStore((s) => s.startableCapabilities);
  const directory = useAppStore((s) => s.modelDirectory?.models);
  const refresh = useAppStore((s) => s.refresh);
  const refreshStartable = useAppStore((s) => s.refreshStartable);
  const refreshTools = useAppStore((s) => s.refreshTools);
  const loadModels = useAppStore((s) => s.loadModels);
  const selectCapability = useAppStore((s) => s.selectCapability);
  const planStart = useAppStore((s) => s.planStart);

  const available = useMemo(() => availableChatModels(capabilities, directory ?? []), [capabilities, directory]);
  const startable = useMemo(() => startableChatModels(startableCapabilities, directory ?? []), [startableCapabilities, directory]);

  useEffect(() => {
    void refreshTools();
    void refreshStartable();
    void loadModels();
  }, [refreshTools, refreshStartable, loadModels]);

  return (
    <div
      data-testid="chat-screen"
      style={{ flex: 1, minWidth: 0, minHeight: 0, display: "flex", flexDirection: "column", padding: "20px 28px 0" }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
        <ModelPicker
          selected={selected}
          available={available}
          startable={startable}
          emptyLabel="no chat model on your fleet"
          onOpen={() => {
            void refresh();
            void refreshStartable();
            void loadModels();
          }}
          onSelect={(capability) => selectCapability("chat", capability)}
          onStart={(capability) => void planStart(capability)}
        />
        <span style={{ flex: 1 }} />
        <StopServingButton capability={selected} modality="chat" />
      </div>
      <StartFlowBanner modality="chat" />
      <ChatBody anyModel={available.length > 0} />
      <ChatComposer />
    </div>
  );
}
