import { useId, useState } from "react";
import { addCustomRuntime } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import {
  Button,
  Checkbox,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from "@/kit";
import { useAppStore } from "@/store";
import { ErrorLine } from "./notes";
import { endpointDialects } from "./runtime-texts";

/** Adds an OpenAI-compatible server of the user's as a runtime of this device. */
export function AddEndpointDialog({ onClose }: { onClose: () => void }) {
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [name, setName] = useState("");
  const [address, setAddress] = useState("http://127.0.0.1:8000");
  const [key, setKey] = useState("");
  // In the order the user ticked them.
  const [dialects, setDialects] = useState<string[]>(["openai-chat"]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ids = useId();
  const ready = !busy && name.trim() !== "" && address.trim() !== "" && dialects.length > 0;

  async function add() {
    if (!ready) return;
    setBusy(true);
    setError(null);
    try {
      await addCustomRuntime({ displayName: name.trim(), baseUrl: address.trim(), dialects, ...(key !== "" ? { apiKey: key } : {}) });
      await loadRuntimes();
    } catch (failure) {
      setError(errorMessage(failure, "could not add the endpoint"));
      setBusy(false);
      return;
    }
    setBusy(false);
    onClose();
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-[28rem]">
        <DialogHeader>
          <DialogTitle>Add an endpoint</DialogTitle>
          <DialogDescription>Any OpenAI-compatible server on this machine or your network.</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            void add();
          }}
        >
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={`${ids}-name`}>Name</Label>
            <Input id={`${ids}-name`} value={name} placeholder="Studio vLLM" onChange={(event) => setName(event.target.value)} />
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={`${ids}-address`}>Address</Label>
            <Input id={`${ids}-address`} value={address} spellCheck={false} onChange={(event) => setAddress(event.target.value)} />
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={`${ids}-key`}>API key (optional)</Label>
            <Input
              id={`${ids}-key`}
              type="password"
              autoComplete="new-password"
              value={key}
              onChange={(event) => setKey(event.target.value)}
            />
          </div>
          <fieldset className="flex flex-col gap-2">
            <legend className="mb-2 text-sm font-medium">It speaks</legend>
            {endpointDialects.map((dialect) => (
              <Label key={dialect.name} className="font-normal">
                <Checkbox
                  checked={dialects.includes(dialect.name)}
                  onCheckedChange={(checked) =>
                    setDialects((current) =>
                      checked === true
                        ? [...current.filter((d) => d !== dialect.name), dialect.name]
                        : current.filter((d) => d !== dialect.name),
                    )
                  }
                />
                {dialect.label}
              </Label>
            ))}
          </fieldset>
          <ErrorLine text={error} />
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={!ready}>
              Add
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
