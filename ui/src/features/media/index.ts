export { MediaScreen, mediaPaneFor, mediaTabs } from "./media-screen";
