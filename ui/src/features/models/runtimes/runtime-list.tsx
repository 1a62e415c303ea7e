import { useEffect, useState } from "react";
import { PlusIcon } from "lucide-react";
import { Button, PageFrame } from "@/kit";
import { useAppStore } from "@/store";
import { AddEndpointDialog } from "./add-endpoint-dialog";
import { QuietNote } from "./notes";
import { RuntimeCard } from "./runtime-card";
import { RuntimeInstallDialog } from "./runtime-install-dialog";
import { splitRuntimes } from "./runtime-texts";

/** Loads the runtimes whenever the store does not hold a good list, so a failed load is tried once more. */
export function useRuntimesLoaded() {
  const availability = useAppStore((s) => s.runtimesAvailability);
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  useEffect(() => {
    if (availability !== "ready") void loadRuntimes();
  }, [availability, loadRuntimes]);
  return availability;
}

export function RuntimesPage() {
  return (
    <PageFrame
      title="Runtimes"
      description="The engines on this computer that serve models, and whether your other devices may use them."
    >
      <RuntimeList />
    </PageFrame>
  );
}

export function RuntimeList() {
  const availability = useRuntimesLoaded();
  const runtimes = useAppStore((s) => s.runtimes);
  const [installing, setInstalling] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [showMore, setShowMore] = useState(false);

  if (availability === "missing") return <QuietNote>This device’s Quillmar is older than runtimes — update it to see and share them here.</QuietNote>;
  if (availability === "loading") return <QuietNote>Looking at this device…</QuietNote>;

  const { here, recommended, more } = splitRuntimes(runtimes);
  const cards = (list: typeof runtimes) => (
    <div className="flex flex-col gap-2">
      {list.map((runtime) => (
        <RuntimeCard key={runtime.name} runtime={runtime} onInstall={() => setInstalling(runtime.name)} />
      ))}
    </div>
  );
  return (
    <div className="flex flex-col gap-7">
      <section className="flex flex-col gap-3" aria-labelledby="runtimes-here">
        <div className="flex items-start justify-between gap-4">
          <div>
            <h2 id="runtimes-here" className="text-[15px] font-semibold">
              On this device
            </h2>
            <p className="mt-0.5 text-[12px] text-text-muted">
              Shared runtimes are usable from your other devices and by every agent, by their computer/model names.
            </p>
          </div>
          <Button variant="outline" size="sm" onClick={() => setAdding(true)}>
            <PlusIcon />
            Add endpoint
          </Button>
        </div>
        {here.length === 0 ? <QuietNote>No runtime is installed here yet.</QuietNote> : cards(here)}
      </section>
      {recommended.length > 0 && (
        <section className="flex flex-col gap-3" aria-labelledby="runtimes-recommended">
          <h2 id="runtimes-recommended" className="text-[15px] font-semibold">
            Recommended
          </h2>
          {cards(recommended)}
        </section>
      )}
      {more.length > 0 && (
        <div className="flex flex-col gap-3">
          <button
            type="button"
            className="w-fit text-[13px] text-text-muted hover:text-text"
            aria-expanded={showMore}
            onClick={() => setShowMore(!showMore)}
          >
            {showMore ? `Hide ${more.length} more runtimes` : `Show ${more.length} more runtimes`}
          </button>
          {showMore && cards(more)}
        </div>
      )}
      {installing !== null && <RuntimeInstallDialog runtimeName={installing} onClose={() => setInstalling(null)} />}
      {adding && <AddEndpointDialog onClose={() => setAdding(false)} />}
    </div>
  );
}
