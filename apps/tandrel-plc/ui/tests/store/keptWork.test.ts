import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keepWorkAcrossReloads } from "../../src/keepWork";
import { makeFakeStore } from "./fakeBackend";

class MemoryStorage {
  items = new Map<string, string>();
  full = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.full) throw new DOMException("quota", "QuotaExceededError");
    this.items.set(key, value);
  }
}

// One page life: a store, the storage it shares with the next page, and its window's events.
function pageLife(storage: MemoryStorage) {
  const fake = makeFakeStore({ list_project_files: () => [] });
  const page = new EventTarget();
  keepWorkAcrossReloads(fake.store, storage as unknown as Storage, page as unknown as Window);
  const leave = () => {
    const event = new Event("beforeunload", { cancelable: true });
    page.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { fake, leave, hide: () => page.dispatchEvent(new Event("pagehide")) };
}

describe("unsaved work across a reload", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("brings back the open files, their unsaved texts, the active tab and the folder", async () => {
    const storage = new MemoryStorage();
    const first = pageLife(storage);
    first.fake.state().newSfcFile("Seq");
    first.fake.state().updateFileContent(0, "PROGRAM Main\nEND_PROGRAM");
    first.fake.store.setState({ projectDir: "/p" });
    vi.advanceTimersByTime(300);

    const second = pageLife(storage);
    const files = second.fake.state().openFiles;
    expect(files.map(({ name, path, content, modified }) => ({ name, path, content, modified }))).toEqual(
      first.fake.state().openFiles.map(({ name, path, content, modified }) => ({ name, path, content, modified })),
    );
    expect(files[0].confirmPathOnSave).toBe(true);
    expect(second.fake.state().activeFileIndex).toBe(1);
    expect(second.fake.state().projectDir).toBe("/p");
    expect(second.fake.callsOf("list_project_files")[0].args).toEqual({ dir: "/p" });
  });

  it("writes at once when the page goes away, and asks only while something is unsaved", () => {
    const storage = new MemoryStorage();
    const first = pageLife(storage);
    expect(first.leave()).toBe(false);
    first.fake.state().updateFileContent(0, "changed");
    expect(first.leave()).toBe(true);
    expect(pageLife(storage).fake.state().openFiles[0].content).toBe("changed");

    storage.full = true;
    first.fake.state().updateFileContent(0, "changed again");
    first.hide();
    expect(first.leave()).toBe(true);
  });

  it("starts with the default file when nothing usable was kept", () => {
    for (const kept of [null, "{ not json", '{"files": 3}', '{"files": [{"name": 1}], "activeFileIndex": 9}']) {
      const storage = new MemoryStorage();
      if (kept !== null) storage.items.set("tandrel-plc.open-files", kept);
      const { fake } = pageLife(storage);
      const expected = kept?.includes('"name": 1') ? [] : ["Main.st"];
      expect(fake.state().openFiles.map((f) => f.name)).toEqual(expected);
      expect(fake.state().activeFileIndex).toBe(0);
    }
  });
});
