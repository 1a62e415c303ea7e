export { MediaRoute, MediaScreen, mediaPaneFor, mediaTabs } from "./media-screen";
