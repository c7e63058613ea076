import { afterEach, expect, test } from "vitest";
import { useStore } from "../../src/store";
import { attachChooserHost, inPageChooser, type PendingChoice } from "../../src/views/shell/chooser/inPageChooser";

let shown: PendingChoice | null = null;
attachChooserHost((pending) => (shown = pending));

afterEach(() => {
  shown?.settle(null);
  useStore.setState({ projectDir: null, projectPath: null });
});

test("the file dialogs' options become the chooser's request", () => {
  void inPageChooser("open", { directory: true, title: "Open Project Folder" });
  expect(shown?.request).toEqual({ mode: "folder", title: "Open Project Folder", extensions: [], startFolder: "/" });

  useStore.setState({ projectDir: "/work/plant" });
  void inPageChooser("open", { title: "Open Project", filters: [{ name: "Project", extensions: ["tandrl"] }] });
  expect(shown?.request).toMatchObject({ mode: "open", extensions: ["tandrl"], startFolder: "/work/plant" });

  void inPageChooser("save", { title: "Confirm where to save /lib/pump.st", defaultPath: "/lib/pump.st" });
  expect(shown?.request).toMatchObject({ mode: "save", startFolder: "/lib" });
  expect(shown?.initialName).toBe("pump.st");

  useStore.setState({ projectDir: null, projectPath: "/plants/line.tandrl" });
  void inPageChooser("save", { title: "Save Main.st", defaultPath: "Main.st" });
  expect(shown?.request.startFolder).toBe("/plants");
  expect(shown?.initialName).toBe("Main.st");
});

test("a choice settles the dialog once; a newer request cancels the one still open", async () => {
  const first = inPageChooser("open", {});
  const firstShown = shown!;
  const second = inPageChooser("open", {});
  await expect(first).resolves.toBeNull();
  firstShown.settle("/late/choice");
  shown!.settle("/work/a.tandrl");
  await expect(second).resolves.toBe("/work/a.tandrl");
  expect(shown).toBeNull();
});

test("without a project the next chooser starts where the last choice was made", async () => {
  const folder = inPageChooser("open", { directory: true });
  shown!.settle("/srv/plants");
  await folder;
  void inPageChooser("save", { defaultPath: "Main.st" });
  expect(shown?.request.startFolder).toBe("/srv/plants");
  shown!.settle("/srv/plants/sub/Main.st");
  void inPageChooser("open", {});
  expect(shown?.request.startFolder).toBe("/srv/plants/sub");
});
