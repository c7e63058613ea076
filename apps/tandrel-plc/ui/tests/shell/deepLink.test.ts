import { expect, test } from "vitest";
import { readDeepLink } from "../../src/views/shell/deepLink";

test.each([
  [
    "tandrel-plc://open?scada=http://scada.local:3000&ip=10.0.0.7&device=press-1",
    {
      scadaUrl: "http://scada.local:3000",
      targetIp: "10.0.0.7",
      logLine: "Deep link: connecting to http://scada.local:3000, device press-1",
    },
  ],
  [
    "tandrel-plc://open?scada=http%3A%2F%2Fh%3A3000&ip=10.0.0.7",
    { scadaUrl: "http://h:3000", targetIp: "10.0.0.7", logLine: "Deep link: connecting to http://h:3000, device 10.0.0.7" },
  ],
  ["tandrel-plc://open?ip=192.168.1.5", { targetIp: "192.168.1.5" }],
  ["tandrel-plc://open?scada=http://s", { scadaUrl: "http://s" }],
  ["tandrel-plc://open?device=press-1", {}],
  ["not a url", {}],
  ["", {}],
])("%s", (url, presets) => {
  expect(readDeepLink(url)).toEqual(presets);
});
