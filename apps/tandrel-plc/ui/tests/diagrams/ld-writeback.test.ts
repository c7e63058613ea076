import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { WriteBack } from "../../src/views/editors/ld/writeBack";

let writes: [number, string][];
let writeBack: WriteBack;
beforeEach(() => {
  vi.useFakeTimers();
  writes = [];
  writeBack = new WriteBack(7, (fileId, content) => writes.push([fileId, content]), 200);
});
afterEach(() => {
  vi.useRealTimers();
});

test("three quick edits within 200 ms give one write with the final text", () => {
  writeBack.schedule(() => "one");
  vi.advanceTimersByTime(150);
  writeBack.schedule(() => "two");
  vi.advanceTimersByTime(150);
  writeBack.schedule(() => "three");
  vi.advanceTimersByTime(199);
  expect(writes).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(writes).toEqual([[7, "three"]]);
  expect(writeBack.lastWritten).toBe("three");
});

test("a pending write is made at once when the editor goes away, into its own file", () => {
  writeBack.schedule(() => "pending");
  writeBack.flush();
  expect(writes).toEqual([[7, "pending"]]);
  vi.advanceTimersByTime(1000);
  expect(writes).toHaveLength(1);
});

test("nothing pending, nothing written", () => {
  writeBack.flush();
  vi.advanceTimersByTime(1000);
  expect(writes).toEqual([]);
  expect(writeBack.lastWritten).toBeNull();
});
