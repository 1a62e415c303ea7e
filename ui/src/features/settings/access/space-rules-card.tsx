import { useId, useState } from "react";
import { rolePresets } from "@/agent/api/access";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { NativeSelect, TitledCard } from "../pieces";
import { presetLabel, withCurrent, type AccessSpace, type ChangeAccess } from "./access-model";

const memberPresets = rolePresets.filter((preset) => preset !== "admin").map((value) => ({ value, label: presetLabel(value) }));

/** What members of a space the user administers may do; the fields keep their first values. */
export function SpaceRulesCard({ space, onChange }: { space: AccessSpace; onChange: ChangeAccess }) {
  const first = space.rules?.defaultPreset;
  const [preset, setPreset] = useState(typeof first === "string" && first !== "" ? first : "user");
  const [membersMayShare, setMembersMayShare] = useState(space.rules?.membersMayShare === true);
  const presetId = useId();
  const shareId = useId();
  return (
    <TitledCard
      title={`What members of ${space.name} can do`}
      description="Admins hold everything on the space’s machines. Nobody reaches a member’s own device unless that member shares it."
    >
      <div className="flex flex-col gap-3">
        <div className="flex items-center gap-3">
          <label htmlFor={presetId} className="text-[13px]">
            Members start as
          </label>
          <NativeSelect id={presetId} value={preset} onChange={(event) => setPreset(event.target.value)}>
            {withCurrent(memberPresets, preset, presetLabel).map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </NativeSelect>
        </div>
        <div className="flex items-center gap-2">
          <Checkbox id={shareId} checked={membersMayShare} onCheckedChange={(checked) => setMembersMayShare(checked === true)} />
          <label htmlFor={shareId} className="text-[13px]">
            Members may share their own devices with the whole space
          </label>
        </div>
        <div>
          <Button
            size="sm"
            onClick={() =>
              void onChange(() => ({ action: "rules", spaceId: space.spaceId, defaultPreset: preset, membersMayShare }))
            }
          >
            Save
          </Button>
        </div>
      </div>
    </TitledCard>
  );
}
