export { DevicesPage, NetworkScreen } from "./network-screen";
export { offlineText, servingOn, type ServedItem } from "./layout";
