import { afterEach, describe, expect, it } from "vitest";
import { setTransport, type Bridge } from "../../src/bridge";
import { open, save, setFileChooserFallback } from "../../src/bridge/dialog";

function answering(answer: (cmd: string, args: any) => Promise<unknown>): Bridge {
  return {
    call: answer,
    listen: () => () => {},
    listenLazy: () => () => {},
    connectionStatus: () => "open",
    onStatus: () => () => {},
  };
}

afterEach(() => {
  setTransport(null);
  setFileChooserFallback(null);
});

describe("file dialogs", () => {
  it("pass their options to the shell's dialog plugin", async () => {
    const seen: unknown[] = [];
    setTransport(answering(async (cmd, args) => (seen.push([cmd, args]), "/p/a.tandrl")));
    await expect(open({ title: "Open Project" })).resolves.toBe("/p/a.tandrl");
    expect(seen).toEqual([["plugin:dialog|open", { options: { title: "Open Project" } }]]);
  });

  it("use the registered in-page chooser where the program has no window", async () => {
    setTransport(answering(() => Promise.reject("Native dialogs are only available in the application window")));
    await expect(save({ title: "Save" })).rejects.toBe("Native dialogs are only available in the application window");
    setFileChooserFallback(async (kind, options) => `${kind}:${options.title}`);
    await expect(save({ title: "Save" })).resolves.toBe("save:Save");
  });

  it("hand other failures back unchanged", async () => {
    setTransport(answering(() => Promise.reject("invalid type: string, expected a boolean")));
    setFileChooserFallback(async () => "never");
    await expect(open({})).rejects.toBe("invalid type: string, expected a boolean");
  });
});
