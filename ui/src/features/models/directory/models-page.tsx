import { useState } from "react";
import { PageFrame } from "@/kit";
import { ThisDeviceModelsTab } from "../this-device/this-device-tab";
import { CloudModelsTab } from "./cloud-models-tab";
import { ModelDirectoryTab } from "./model-directory-tab";

const tabs = [
  { value: "fleet", label: "Your devices" },
  { value: "device", label: "This device" },
  { value: "cloud", label: "Cloud" },
];

export function ModelsPage() {
  const [tab, setTab] = useState("fleet");
  return (
    <PageFrame
      title="Models"
      description="Every model on your devices, by the name any agent can use."
      tabs={tabs}
      selectedTab={tab}
      onSelectTab={setTab}
    >
      {tab === "fleet" && <ModelDirectoryTab />}
      {tab === "device" && <ThisDeviceModelsTab />}
      {tab === "cloud" && <CloudModelsTab />}
    </PageFrame>
  );
}
