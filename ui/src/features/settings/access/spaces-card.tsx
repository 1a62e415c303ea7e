import { useEffect, useState } from "react";
import { getSpacesInUse, setSpaceInUse, type SpaceInUse } from "@/agent/api/access";
import { AccessError } from "@/agent/errors";
import { Checkbox } from "@/kit/checkbox";
import { ConfirmDialog } from "@/kit/confirm-dialog";
import { errorText } from "@/look/error-text";
import { ErrorLine, TitledCard } from "../pieces";
import { spaceMachinesText, spaceName, stopUsingText } from "./access-model";

interface Leaving {
  space: SpaceInUse;
  openSessions: SpaceInUse["openSessions"];
}

function openSessionsOf(body: unknown): SpaceInUse["openSessions"] | null {
  if (typeof body !== "object" || body === null) return null;
  const open = (body as { openSessions?: unknown }).openSessions;
  return Array.isArray(open) ? (open as SpaceInUse["openSessions"]) : null;
}

export function SpacesInUseCard() {
  const [spaces, setSpaces] = useState<SpaceInUse[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [leaving, setLeaving] = useState<Leaving | null>(null);

  useEffect(() => {
    let live = true;
    getSpacesInUse().then(
      (list) => live && setSpaces(list),
      (failure: unknown) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, []);

  async function change(space: SpaceInUse, inUse: boolean) {
    setError(null);
    try {
      setSpaces(await setSpaceInUse(space.user, inUse, false));
    } catch (failure) {
      if (failure instanceof AccessError && failure.status === 409) {
        const named = openSessionsOf(failure.body);
        setLeaving({ space, openSessions: named !== null && named.length > 0 ? named : (space.openSessions ?? []) });
        return;
      }
      setError(errorText(failure));
    }
  }

  async function confirmLeaving(space: SpaceInUse) {
    try {
      setSpaces(await setSpaceInUse(space.user, false, true));
    } catch (failure) {
      setError(errorText(failure));
    }
  }

  return (
    <TitledCard
      title="Spaces on this device"
      description="The spaces whose machines this device uses now. At home, just your own devices; at work, tick the work space too. Your own devices are always here."
    >
      <div className="flex flex-col gap-2">
        {spaces !== null && spaces.length === 0 && <p className="text-[13px] text-text-muted">You are not in any other space.</p>}
        {spaces?.map((space) => {
          const id = `space-${space.user}`;
          return (
            <div key={space.user} className="flex items-center gap-3">
              <Checkbox id={id} checked={space.inUse === true} onCheckedChange={(checked) => void change(space, checked === true)} />
              <label htmlFor={id} className="flex min-w-0 items-baseline gap-2 text-[13px]">
                <span className="truncate">{spaceName(space)}</span>{" "}
                <span className="shrink-0 text-[12px] text-text-faint">{spaceMachinesText(space)}</span>
              </label>
            </div>
          );
        })}
        <ErrorLine text={error} />
      </div>
      {leaving !== null && (
        <ConfirmDialog
          title={`Stop using ${spaceName(leaving.space)}?`}
          description={stopUsingText(leaving.openSessions)}
          confirmLabel="Yes, stop using it"
          onConfirm={() => confirmLeaving(leaving.space)}
          onClose={() => setLeaving(null)}
        />
      )}
    </TitledCard>
  );
}
