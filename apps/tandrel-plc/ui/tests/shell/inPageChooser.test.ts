import { afterEach, expect, test, vi } from "vitest";
import { useStore } from "../../src/store";
import type { DialogOptions } from "../../src/bridge/commands";
import type { FileChooserKind } from "../../src/bridge/fileChooser";
import { attachChooserHost, inPageChooser, type PendingChoice } from "../../src/views/shell/chooser/inPageChooser";

// The program's answer for the home folder; the first ask fails, as it does without a program.
const homeDir = vi.hoisted(() => vi.fn<() => Promise<string>>());
vi.mock("../../src/bridge/plugins", () => ({ homeDir }));
homeDir.mockRejectedValueOnce("Not connected to the backend").mockResolvedValue("/home/operator");

let shown: PendingChoice | null = null;
attachChooserHost((pending) => (shown = pending));

// Opens a chooser and waits until it is shown; answers the promise of its choice (wrapped, since
// an async function would wait for it).
async function choose(kind: FileChooserKind, options: DialogOptions): Promise<{ choice: Promise<string | null> }> {
  const before = shown;
  const choice = inPageChooser(kind, options);
  await vi.waitUntil(() => shown !== before && shown !== null);
  return { choice };
}

afterEach(() => {
  shown?.settle(null);
  useStore.setState({ projectDir: null, projectPath: null });
});

test("without a program the chooser starts at the top; once known, in the home folder", async () => {
  await choose("open", { directory: true, title: "Open Project Folder" });
  expect(shown?.request).toEqual({ mode: "folder", title: "Open Project Folder", extensions: [], startFolder: "/" });
  await choose("open", {});
  expect(shown?.request.startFolder).toBe("/home/operator");
});

test("the file dialogs' options become the chooser's request", async () => {
  useStore.setState({ projectDir: "/work/plant" });
  await choose("open", { title: "Open Project", filters: [{ name: "Project", extensions: ["tandrl"] }] });
  expect(shown?.request).toMatchObject({ mode: "open", extensions: ["tandrl"], startFolder: "/work/plant" });

  await choose("save", { title: "Confirm where to save /lib/pump.st", defaultPath: "/lib/pump.st" });
  expect(shown?.request).toMatchObject({ mode: "save", startFolder: "/lib" });
  expect(shown?.initialName).toBe("pump.st");

  useStore.setState({ projectDir: null, projectPath: "/plants/line.tandrl" });
  await choose("save", { title: "Save Main.st", defaultPath: "Main.st" });
  expect(shown?.request.startFolder).toBe("/plants");
  expect(shown?.initialName).toBe("Main.st");
});

test("a choice settles the dialog once; a newer request cancels the one still open", async () => {
  const { choice: first } = await choose("open", {});
  const firstShown = shown!;
  const { choice: second } = await choose("open", {});
  await expect(first).resolves.toBeNull();
  firstShown.settle("/late/choice");
  shown!.settle("/work/a.tandrl");
  await expect(second).resolves.toBe("/work/a.tandrl");
  expect(shown).toBeNull();
});

test("without a project the next chooser starts where the last choice was made", async () => {
  const { choice: folder } = await choose("open", { directory: true });
  shown!.settle("/srv/plants");
  await folder;
  await choose("save", { defaultPath: "Main.st" });
  expect(shown?.request.startFolder).toBe("/srv/plants");
  shown!.settle("/srv/plants/sub/Main.st");
  await choose("open", {});
  expect(shown?.request.startFolder).toBe("/srv/plants/sub");
});
