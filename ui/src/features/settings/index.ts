export { AccessSharingScreen } from "./access/access-screen";
