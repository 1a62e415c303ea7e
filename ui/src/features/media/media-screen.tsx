import type { ReactNode } from "react";
import { PageFrame } from "@/kit";
import { useAppStore } from "@/store";
import { ComfyUiPane } from "./comfyui-pane";
import { GalleryPane } from "./gallery";
import { ImagePane, MusicPane, VideoPane, VoicePane } from "./prompt-panes";
import { ThreeDimensionalPane } from "./three-dimensional-pane";
import { TranscribePane } from "./transcribe-pane";

export const mediaTabs = [
  { value: "image", label: "Images" },
  { value: "video", label: "Video" },
  { value: "threeDimensional", label: "3D" },
  { value: "music", label: "Music" },
  { value: "voice", label: "Voice" },
  { value: "speechToText", label: "Transcribe" },
];

/** The generation pane of a tab key, or null for any other key. */
export function mediaPaneFor(screen: string): ReactNode {
  switch (screen) {
    case "image":
      return <ImagePane />;
    case "video":
      return <VideoPane />;
    case "threeDimensional":
      return <ThreeDimensionalPane />;
    case "music":
      return <MusicPane />;
    case "voice":
      return <VoicePane />;
    case "speechToText":
      return <TranscribePane />;
    default:
      return null;
  }
}

/** The page of a media screen key. */
export function MediaScreen({ screen }: { screen: string }) {
  const setScreen = useAppStore((s) => s.setScreen);
  if (screen === "templates") {
    return (
      <div style={{ display: "flex", flexDirection: "column", flex: 1, minHeight: 0, minWidth: 0 }}>
        <header className="no-select" style={{ padding: "24px 28px 12px" }}>
          <h1 style={{ fontSize: 20, fontWeight: 600 }}>ComfyUI</h1>
        </header>
        <ComfyUiPane />
      </div>
    );
  }
  if (screen === "gallery") {
    return (
      <PageFrame title="Gallery">
        <GalleryPane />
      </PageFrame>
    );
  }
  const pane = mediaPaneFor(screen);
  if (pane === null) return null;
  return (
    <PageFrame title="Quillmar media" tabs={mediaTabs} selectedTab={screen} onSelectTab={setScreen} scrolls={false}>
      <div style={{ display: "flex", flex: 1, minHeight: 0 }}>
        {pane}
      </div>
    </PageFrame>
  );
}
