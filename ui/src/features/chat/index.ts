export { ChatScreen } from "./chat-screen";
export { directoryEntryAsCapability } from "./model-lists";
