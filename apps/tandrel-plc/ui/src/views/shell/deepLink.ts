// What a "tandrel-plc://" link presets. Nothing connects by itself: the user decides.

export interface DeepLinkPresets {
  scadaUrl?: string;
  targetIp?: string;
  logLine?: string;
}

export function readDeepLink(text: string): DeepLinkPresets {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return {};
  }
  const scada = url.searchParams.get("scada");
  const device = url.searchParams.get("device");
  const ip = url.searchParams.get("ip");
  const presets: DeepLinkPresets = {};
  if (scada !== null) presets.scadaUrl = scada;
  if (ip !== null) presets.targetIp = ip;
  if (scada !== null && ip !== null) {
    presets.logLine = `Deep link: connecting to ${scada}, device ${device ?? ip}`;
  }
  return presets;
}
