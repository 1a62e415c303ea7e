import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/kit/tabs";
import { CustomToolServerForm } from "./custom-form";
import { ImportTab } from "./import-tab";
import { RegistrySearchTab } from "./registry-tab";

/** Adds a server three ways; each tab starts afresh when it is chosen again, and so does the dialog. */
export function AddToolServerDialog({ reload, onClose }: { reload: () => Promise<void>; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex max-h-[85vh] flex-col gap-4 sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Add a tool server</DialogTitle>
          <DialogDescription>It is listed here and starts only when an agent first uses it. Nothing is shared until you say so.</DialogDescription>
        </DialogHeader>
        <Tabs defaultValue="registry" className="min-h-0 flex-1">
          <TabsList>
            <TabsTrigger value="registry">Registry</TabsTrigger>
            <TabsTrigger value="import">Import</TabsTrigger>
            <TabsTrigger value="custom">Custom</TabsTrigger>
          </TabsList>
          <div className="min-h-0 flex-1 overflow-y-auto pr-1">
            <TabsContent value="registry">
              <RegistrySearchTab reload={reload} />
            </TabsContent>
            <TabsContent value="import">
              <ImportTab reload={reload} />
            </TabsContent>
            <TabsContent value="custom">
              <CustomToolServerForm
                onAdded={() => {
                  void reload();
                  onClose();
                }}
              />
            </TabsContent>
          </div>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
