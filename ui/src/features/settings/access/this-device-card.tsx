import { useEffect, useState } from "react";
import { getAccessList, type AccessStanding } from "@/agent/api/access";
import { TitledCard } from "../pieces";
import { standingText } from "./access-model";

/** This device's standing in a company space; shown only when the agent says it is live. */
export function ThisDeviceAccessCard() {
  const [standing, setStanding] = useState<AccessStanding | null>(null);
  useEffect(() => {
    let live = true;
    getAccessList().then(
      (answer) => live && setStanding(answer),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  if (standing === null || standing.live !== true) return null;
  return <TitledCard title="This device" description={standingText(standing)} />;
}
