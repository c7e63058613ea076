// What the target panel shows and enables, from the store's target fields.

export const ADDRESS_PRESETS: readonly { label: string; address: string }[] = [
  { label: "192.168.1.100", address: "192.168.1.100" },
  { label: "192.168.0.100", address: "192.168.0.100" },
  { label: "10.0.0.1", address: "10.0.0.1" },
];

export interface TargetView {
  executionMode: string;
  targetKind: string;
  targetIp: string;
  targetConnected: boolean;
  targetDeploying: boolean;
  discoveredTargets: readonly { name: string; ip: string }[];
  scanningTargets: boolean;
  scadaUrl: string;
}

// A discovered runtime by its instance name (up to the first ".") and address.
export function discoveredLabel(target: { name: string; ip: string }): string {
  return `${target.name.split(".")[0]} (${target.ip})`;
}

export const connectDisabled = (view: TargetView, busy: boolean) =>
  busy || view.targetIp.trim() === "";

export const showDiscovered = (view: TargetView) =>
  view.discoveredTargets.length > 0 && !view.targetConnected;

export const showPresets = (view: TargetView) =>
  view.discoveredTargets.length === 0 && !view.scanningTargets && !view.targetConnected;

// A runtime service needs no device link: its address is all a deployment needs, and the
// deployment itself marks the target connected.
export const deployTargetReady = (view: TargetView) =>
  view.targetConnected || (view.targetKind === "grpc" && view.targetIp.trim() !== "");

export const deployEnabled = (view: TargetView) =>
  view.executionMode === "remote" && !view.targetDeploying && deployTargetReady(view);

export const scadaEnabled = (view: TargetView) =>
  view.targetConnected && view.scadaUrl.trim() !== "";

export function scadaDeviceLine(view: TargetView): string | null {
  if (!view.targetConnected || view.scadaUrl === "") return null;
  return `Device: ESP32-${view.targetIp} | Transport: websocket`;
}
