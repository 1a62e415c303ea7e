import { useDeferredValue, useState } from "react";
import { PencilIcon, PlusIcon, TrashIcon } from "lucide-react";
import type { ConversationSummary } from "@/agent/api/fleet";
import { ConfirmDialog } from "@/kit/confirm-dialog";
import { DropdownMenuItem } from "@/kit/dropdown-menu";
import { VirtualList } from "@/kit/virtual-list";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { afterMenuCloses, InlineRename, SidebarRow, sidebarRowHeight } from "./sidebar-row";

export function chatTitle(conversation: Pick<ConversationSummary, "Title" | "Preview">): string {
  if (conversation.Title !== "") return conversation.Title;
  if (conversation.Preview !== "") return conversation.Preview;
  return "New chat";
}

function modelOf(capability: string): string {
  const slash = capability.indexOf("/");
  return slash === -1 ? capability : capability.slice(slash + 1);
}

export function NewChatButton() {
  const newConversation = useAppStore((s) => s.newConversation);
  return (
    <button
      type="button"
      title="New chat"
      aria-label="New chat"
      className="flex size-6 shrink-0 items-center justify-center rounded-md text-text-muted hover:bg-sidebar-accent hover:text-text"
      onClick={newConversation}
    >
      <PlusIcon className="size-4" />
    </button>
  );
}

export function ChatSidebarList() {
  // A new list is drawn in a render of its own, after the update that brought it has been applied.
  const conversations = useDeferredValue(useAppStore((s) => s.conversations));
  const active = useAppStore((s) => (s.screen === "chat" ? s.activeConversation : null));
  const answering = useAppStore((s) => s.chatSession?.conversationIdentifier ?? null);
  const openConversation = useAppStore((s) => s.openConversation);
  const renameConversation = useAppStore((s) => s.renameConversation);
  const deleteConversation = useAppStore((s) => s.deleteConversation);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameError, setRenameError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ConversationSummary | null>(null);

  if (conversations.length === 0) {
    return <p className="px-2 py-1 text-xs text-text-faint">Chats you start appear here, named by their model.</p>;
  }

  const rename = (conversation: ConversationSummary, text: string | null) => {
    setRenaming(null);
    if (text === null || text === conversation.Title) return;
    setRenameError(null);
    renameConversation(conversation.Identifier, text).catch((error: unknown) => setRenameError(errorText(error)));
  };

  return (
    <div className="flex flex-col gap-px">
      {renameError !== null && <p className="px-2 text-[11px] text-red">Could not rename: {renameError}</p>}
      <VirtualList
        items={conversations}
        itemKey={(conversation) => conversation.Identifier}
        estimateSize={sidebarRowHeight}
        gap={1}
        renderItem={(conversation) =>
          renaming === conversation.Identifier ? (
            <InlineRename
              initial={conversation.Title}
              placeholder={conversation.Preview !== "" ? conversation.Preview : "Name this chat"}
              onDone={(text) => rename(conversation, text)}
            />
          ) : (
            <SidebarRow
              active={active === conversation.Identifier}
              title={chatTitle(conversation)}
              detail={
                answering === conversation.Identifier
                  ? "answering…"
                  : `${modelOf(conversation.Capability)} · ${conversation.Node}`
              }
              detailTone={answering === conversation.Identifier ? "online" : "faint"}
              onOpen={() => void openConversation(conversation.Identifier)}
              menu={
                <>
                  <DropdownMenuItem onSelect={afterMenuCloses(() => setRenaming(conversation.Identifier))}>
                    <PencilIcon />
                    Rename
                  </DropdownMenuItem>
                  <DropdownMenuItem
                    variant="destructive"
                    disabled={answering === conversation.Identifier}
                    onSelect={afterMenuCloses(() => setDeleting(conversation))}
                  >
                    <TrashIcon />
                    Delete
                  </DropdownMenuItem>
                </>
              }
            />
          )
        }
      />
      {deleting && (
        <ConfirmDialog
          title="Delete this chat?"
          description={`“${chatTitle(deleting)}” and its messages are removed from this device for good.`}
          confirmLabel="Delete"
          onConfirm={() => deleteConversation(deleting.Identifier)}
          onClose={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
