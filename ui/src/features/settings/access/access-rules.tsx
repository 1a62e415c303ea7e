import { useCallback, useEffect, useRef, useState } from "react";
import { changeAccess, getAccess } from "@/agent/api/access";
import { Alert, AlertDescription } from "@/kit/alert";
import { errorText } from "@/look/error-text";
import { ErrorLine } from "../pieces";
import { tidyOverview, type AccessDevice, type AccessSpace, type ChangeAccess } from "./access-model";
import { DeviceAccessCard } from "./device-access-card";
import { SpaceRulesCard } from "./space-rules-card";

type Overview = ReturnType<typeof tidyOverview>;

export function AccessRulesCards() {
  const [overview, setOverview] = useState<Overview | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [changeError, setChangeError] = useState<string | null>(null);
  const live = useRef(true);

  const load = useCallback(
    () =>
      getAccess().then(
        (answer) => live.current && setOverview(tidyOverview(answer)),
        (failure: unknown) => live.current && setLoadError(errorText(failure)),
      ),
    [],
  );

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const change: ChangeAccess = useCallback(
    async (build) => {
      setChangeError(null);
      try {
        await changeAccess(build());
      } catch (failure) {
        if (live.current) setChangeError(errorText(failure));
        return false;
      }
      await load();
      return true;
    },
    [load],
  );

  if (overview === null) {
    if (loadError === null) return null;
    return (
      <Alert variant="destructive">
        <AlertDescription className="text-red">Who can do what is not available right now: {loadError}</AlertDescription>
      </Alert>
    );
  }
  const administered = overview.spaces.filter((space: AccessSpace) => space.role === "owner" || space.role === "admin");
  return (
    <>
      <ErrorLine text={changeError} />
      {administered.map((space) => (
        <SpaceRulesCard key={space.spaceId} space={space} onChange={change} />
      ))}
      {overview.devices.map((device: AccessDevice) => (
        <DeviceAccessCard key={device.nodeId} device={device} spaces={overview.spaces} onChange={change} />
      ))}
    </>
  );
}
