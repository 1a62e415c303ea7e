export { DevicesPage, NetworkScreen } from "./network-screen";
