// An open dialog and an open menu of the kit, for the browser checks of their look.
import { createRoot } from "react-dom/client";
import "@/index.css";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from "..";

createRoot(document.getElementById("root")!).render(
  <>
    <DropdownMenu open modal={false}>
      <DropdownMenuTrigger>Menu</DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuLabel inset={false}>Plain label</DropdownMenuLabel>
        <DropdownMenuLabel inset>Inset label</DropdownMenuLabel>
        <DropdownMenuItem inset={false}>Plain item</DropdownMenuItem>
        <DropdownMenuItem inset>Inset item</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
    <Dialog open>
      <DialogContent>
        <DialogTitle>Remove this device?</DialogTitle>
        <DialogDescription>It leaves your account and stops sharing its models.</DialogDescription>
        <DialogFooter showCloseButton />
      </DialogContent>
    </Dialog>
  </>,
);
