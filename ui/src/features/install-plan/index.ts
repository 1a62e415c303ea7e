export { InstallPlanDialog, defaultInstallIntro, jobStatusText, type InstallPlanDialogProps } from "./install-plan-dialog";
