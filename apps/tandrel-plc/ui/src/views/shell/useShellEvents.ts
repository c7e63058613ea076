// What the shell installs when it is first shown: the sample list, the deep-link and
// breakpoint subscriptions and the page's theme attribute.
import { useEffect, useLayoutEffect, useState } from "react";
import { invoke, listen } from "../../bridge";
import type { SampleTemplate } from "../../bridge/records";
import { useStore } from "../../store";
import { readDeepLink } from "./deepLink";
import { onBreakpointHit } from "./toolbar/debugActions";

function applyDeepLink(payload: unknown): void {
  if (typeof payload !== "string") return;
  const presets = readDeepLink(payload);
  const store = useStore.getState();
  if (presets.scadaUrl !== undefined) store.setScadaUrl(presets.scadaUrl);
  if (presets.targetIp !== undefined) store.setTargetIp(presets.targetIp);
  if (presets.logLine !== undefined) store.addLog("system", presets.logLine);
}

export function useShellEvents(): SampleTemplate[] {
  const [templates, setTemplates] = useState<SampleTemplate[]>([]);
  const theme = useStore((s) => s.theme);

  // Layout effects run while the first render commits, so these listeners are in place before
  // the backend can hand over a link that was waiting for the page.
  useLayoutEffect(() => listen("deep-link", applyDeepLink), []);
  useLayoutEffect(() => listen("breakpoint-hit", onBreakpointHit), []);

  useEffect(() => {
    let live = true;
    invoke("get_sample_templates")
      .then((list) => live && setTemplates(list))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  return templates;
}
