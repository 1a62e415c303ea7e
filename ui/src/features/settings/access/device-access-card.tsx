import { useId, useRef, useState } from "react";
import { rolePresets, type RolePreset } from "@/agent/api/access";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { ErrorLine, Hint, NativeSelect, TitledCard } from "../pieces";
import {
  grantAction,
  grantSubjects,
  grantText,
  incompleteEndText,
  presetLabel,
  withCurrent,
  type AccessDevice,
  type AccessSpace,
  type ChangeAccess,
  type Choice,
} from "./access-model";

const privacyChoices: Choice[] = [
  { value: "open", label: "Open to admins" },
  { value: "private", label: "Private to the person it is assigned to" },
];

function Options({ choices }: { choices: Choice[] }) {
  return choices.map((choice) => (
    <option key={choice.value} value={choice.value}>
      {choice.label}
    </option>
  ));
}

function MachineForm({ device, space, onChange }: { device: AccessDevice; space: AccessSpace; onChange: ChangeAccess }) {
  const [assigned, setAssigned] = useState(device.assignedUserId ?? "");
  const [privacy, setPrivacy] = useState<string>(device.privacy ?? "open");
  const assignedId = useId();
  const people: Choice[] = [{ value: "", label: "nobody" }, ...space.members.map((m) => ({ value: m.userId, label: m.name }))];
  return (
    <div className="flex flex-wrap items-center gap-3">
      <label htmlFor={assignedId} className="text-[13px]">
        Assigned to
      </label>
      <NativeSelect id={assignedId} value={assigned} onChange={(event) => setAssigned(event.target.value)}>
        <Options choices={withCurrent(people, assigned)} />
      </NativeSelect>
      <NativeSelect aria-label="Privacy" value={privacy} onChange={(event) => setPrivacy(event.target.value)}>
        <Options choices={withCurrent(privacyChoices, privacy)} />
      </NativeSelect>
      <Button
        size="sm"
        onClick={() =>
          void onChange(() => ({
            action: "machine",
            spaceId: space.spaceId,
            nodeId: device.nodeId,
            assignedUserId: assigned === "" ? null : assigned,
            privacy: privacy === "private" ? "private" : "open",
          }))
        }
      >
        Save
      </Button>
    </div>
  );
}

function GrantFormFields({ device, subjects, onChange }: { device: AccessDevice; subjects: Choice[]; onChange: ChangeAccess }) {
  const [picked, setPicked] = useState("");
  const [preset, setPreset] = useState<RolePreset>("user");
  const [folder, setFolder] = useState("");
  const [until, setUntil] = useState("");
  const untilField = useRef<HTMLInputElement>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  // The first subject stands chosen until the user picks another one that is still offered.
  const subject = subjects.some((s) => s.value === picked) ? picked : (subjects[0]?.value ?? "");
  function give() {
    setRefusal(null);
    // A date without its time leaves the field's value empty, which would send a grant without end.
    if (untilField.current?.validity.badInput === true) {
      setRefusal(incompleteEndText);
      return;
    }
    void onChange(() => grantAction(device.nodeId, { subject, preset, folder, until }));
  }
  return (
    <div className="grid grid-cols-2 gap-2">
      <NativeSelect aria-label="Who" value={subject} onChange={(event) => setPicked(event.target.value)}>
        <Options choices={subjects} />
      </NativeSelect>
      <NativeSelect aria-label="Access" value={preset} onChange={(event) => setPreset(event.target.value as RolePreset)}>
        <Options choices={rolePresets.map((value) => ({ value, label: presetLabel(value) }))} />
      </NativeSelect>
      <Input
        className="h-8 text-[12px] md:text-[12px]"
        placeholder="Only this folder (optional)"
        aria-label="Only this folder (optional)"
        value={folder}
        onChange={(event) => setFolder(event.target.value)}
      />
      <Input
        ref={untilField}
        className="h-8 text-[12px] md:text-[12px]"
        type="datetime-local"
        aria-label="Until"
        aria-invalid={refusal !== null || undefined}
        value={until}
        onChange={(event) => setUntil(event.target.value)}
      />
      <div>
        <Button size="sm" disabled={subject === ""} onClick={give}>
          {device.personal ? "Share" : "Give"}
        </Button>
      </div>
      <ErrorLine text={refusal} className="col-span-2" />
    </div>
  );
}

/** One device the user may give access to: its assignment, its grants and a form for a new grant. */
export function DeviceAccessCard({ device, spaces, onChange }: { device: AccessDevice; spaces: AccessSpace[]; onChange: ChangeAccess }) {
  const subjects = grantSubjects(device, spaces);
  const ownSpace = device.personal ? undefined : spaces.find((space) => space.spaceId === device.spaceId);
  return (
    <TitledCard
      title={device.name}
      description={device.personal ? "Your device: nobody reaches it unless you share it." : `${device.spaceName}'s machine.`}
    >
      <div className="flex flex-col gap-3">
        {ownSpace !== undefined && <MachineForm device={device} space={ownSpace} onChange={onChange} />}
        {device.grants.length > 0 && (
          <ul className="flex flex-col gap-1.5" aria-label="Grants">
            {device.grants.map((grant) => (
              <li key={grant.id} className="flex items-center justify-between gap-3 text-[13px]">
                <span className="min-w-0 break-words">{grantText(grant, spaces)}</span>
                <Button size="xs" variant="outline" onClick={() => void onChange(() => ({ action: "revoke", grantId: grant.id }))}>
                  Remove
                </Button>
              </li>
            ))}
          </ul>
        )}
        {subjects.length === 0 ? (
          <Hint>{device.personal ? "You can share a device with people you share a space with." : "Invite members to the space first."}</Hint>
        ) : (
          <GrantFormFields device={device} subjects={subjects} onChange={onChange} />
        )}
      </div>
    </TitledCard>
  );
}
