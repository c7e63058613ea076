import { describe, expect, test } from "vitest";
import {
  SCAN_CYCLE_BOUNDS,
  WATCHDOG_BOUNDS,
  settledCycleValue,
  typedCycleValue,
} from "../../src/views/panels/RuntimePanelFields";
import {
  committedText,
  emptyWatchText,
  toggledBoolText,
  valueTone,
  visibleRows,
} from "../../src/views/panels/WatchTableModel";
import { formatCount, formatMs, cleanHistory } from "../../src/views/panels/charts/format";

describe("cycle fields send whole milliseconds inside their bounds", () => {
  test.each([
    ["10", SCAN_CYCLE_BOUNDS, 10, 10],
    ["2.6", SCAN_CYCLE_BOUNDS, 3, 3],
    ["", SCAN_CYCLE_BOUNDS, null, null],
    ["  ", SCAN_CYCLE_BOUNDS, null, null],
    ["abc", SCAN_CYCLE_BOUNDS, null, null],
    ["0", SCAN_CYCLE_BOUNDS, null, 1],
    ["0.2", SCAN_CYCLE_BOUNDS, null, 1],
    ["-5", SCAN_CYCLE_BOUNDS, null, 1],
    ["70000", SCAN_CYCLE_BOUNDS, null, 60000],
    ["2", WATCHDOG_BOUNDS, null, 10],
    ["9.6", WATCHDOG_BOUNDS, 10, 10],
    ["250.4", WATCHDOG_BOUNDS, 250, 250],
    ["1e3", WATCHDOG_BOUNDS, 1000, 1000],
  ])("%j (bounds %o): typed %j, settled %j", (text, bounds, typed, settled) => {
    expect(typedCycleValue(text, bounds)).toBe(typed);
    expect(settledCycleValue(text, bounds)).toBe(settled);
  });
});

describe("watch table", () => {
  test("the empty text depends on the execution mode", () => {
    expect(emptyWatchText("remote")).toBe("Deploy & run program to see live variables");
    expect(emptyWatchText("local")).toBe("Start runtime to watch variables");
  });

  test.each([
    ["TRUE", "FALSE"],
    ["FALSE", "TRUE"],
    ["true", "TRUE"],
    ["-", "TRUE"],
  ])("a toggle showing %j forces %j", (shown, forced) => {
    expect(toggledBoolText(shown)).toBe(forced);
  });

  test.each([
    ["forced", "forced"],
    ["bad", "bad"],
    ["good", "good"],
    ["uncertain", "good"],
  ])("quality %j is drawn as %j", (quality, tone) => {
    expect(valueTone(quality)).toBe(tone);
  });

  test("a blank edit commits nothing; other text is sent as typed", () => {
    expect(committedText("   ")).toBeNull();
    expect(committedText("")).toBeNull();
    expect(committedText(" 42 ")).toBe(" 42 ");
  });

  test.each([
    // viewTop, viewHeight, rowCount -> start, end (row height 24, overscan 5)
    [0, 240, 5000, 0, 15],
    [2400, 240, 5000, 95, 115],
    [119_900, 240, 5000, 4990, 5000],
    [0, 0, 5000, 0, 5],
    [-100, 240, 5000, 0, 15],
    [500_000, 240, 5000, 5000, 5000],
    [0, 240, 0, 0, 0],
  ])("scrolled to %d with %d px visible of %d rows draws %d..%d", (top, height, count, start, end) => {
    expect(visibleRows(top, height, 24, count, 5)).toEqual({ start, end });
  });
});

describe("figures that a device error frame leaves without a value", () => {
  test.each([
    [1.234, "1.23"],
    [0, "0.00"],
    [null, "—"],
    [undefined, "—"],
    [Number.NaN, "—"],
  ])("formatMs(%j) is %j", (value, text) => {
    expect(formatMs(value)).toBe(text);
  });

  test("counts and histories tolerate missing values", () => {
    expect(formatCount(undefined)).toBe("—");
    expect(formatCount(1234567)).toBe((1234567).toLocaleString());
    expect(cleanHistory(undefined)).toEqual([]);
    expect(cleanHistory([1, null, 2, Number.POSITIVE_INFINITY])).toEqual([1, 2]);
  });
});
