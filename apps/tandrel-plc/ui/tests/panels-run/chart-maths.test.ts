import { bin, quantileSorted } from "d3-array";
import { describe, expect, test } from "vitest";
import { cycleBars } from "../../src/views/panels/charts/cycleBars";
import { BIN_COUNT, binCounts, binWidth, histogram } from "../../src/views/panels/charts/histogram";
import { cycleStats, percentile } from "../../src/views/panels/charts/percentile";
import {
  hoverIndex,
  timingGraph,
  tooltipPlacement,
} from "../../src/views/panels/charts/timingGraph";

// A small deterministic generator, so a failing history can be reproduced.
function histories(count: number): number[][] {
  let seed = 12345;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  return Array.from({ length: count }, (_, k) => {
    const n = 1 + Math.floor(next() * 300);
    const scale = [0.05, 1, 40, 2500][k % 4];
    return Array.from({ length: n }, () => next() * scale);
  });
}

describe("percentile", () => {
  test("interpolates between the closest ranks", () => {
    expect(percentile([1, 2, 3, 4], 50)).toBeCloseTo(2.5, 12);
    expect(percentile([1, 2, 3, 4], 95)).toBeCloseTo(3.85, 12);
    expect(percentile([1, 2, 3, 4], 99)).toBeCloseTo(3.97, 12);
  });

  test.each([
    [[], 50, 0],
    [[7.25], 50, 7.25],
    [[7.25], 99, 7.25],
    [[1, 9], 0, 1],
    [[1, 9], 100, 9],
  ])("percentile(%j, %d) is %d", (sorted, p, expected) => {
    expect(percentile(sorted, p)).toBe(expected);
  });

  test("agrees with d3-array's quantile on random histories", () => {
    for (const history of histories(80)) {
      const sorted = [...history].sort((a, b) => a - b);
      for (const p of [0, 1, 25, 50, 95, 99, 100]) {
        expect(percentile(sorted, p)).toBeCloseTo(quantileSorted(sorted, p / 100)!, 9);
      }
    }
  });
});

describe("cycleStats", () => {
  test("sorts a copy and leaves the history in place", () => {
    const history = [4, 1, 3, 2];
    expect(cycleStats(history)).toEqual({
      min: 1,
      avg: 2.5,
      p50: 2.5,
      p95: expect.closeTo(3.85, 12),
      p99: expect.closeTo(3.97, 12),
      max: 4,
    });
    expect(history).toEqual([4, 1, 3, 2]);
    expect(cycleStats([])).toBeNull();
  });
});

describe("histogram bins", () => {
  test("the width is a round number that spreads the cycles, whatever the watchdog", () => {
    const cases: [number, number][] = [[0.009, 0.001], [0.9, 0.1], [10, 1], [40, 5], [2500, 250]];
    expect(cases.map(([max]) => binWidth(max))).toEqual(cases.map(([, width]) => width));
  });

  test("a value of 12 widths or more falls into the last bin, zero into the first", () => {
    const w = binWidth(10);
    expect(w).toBe(1);
    expect(binCounts([0, 12 * w, 100], w)).toEqual([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2]);
  });

  test("counts agree with d3-array's bin on random histories", () => {
    for (const [k, history] of histories(80).entries()) {
      const watchdog = [10, 100, 1000, 5000][k % 4];
      const max = Math.max(...history);
      const w = binWidth(max);
      void watchdog;
      const thresholds = Array.from({ length: BIN_COUNT - 1 }, (_, i) => (i + 1) * w);
      const reference = bin()
        .domain([0, Math.max(max, BIN_COUNT * w) + 1])
        .thresholds(thresholds)(history)
        .map((b) => b.length);
      expect(binCounts(history, w)).toEqual(reference);
    }
  });

  test("bars, labels and danger bins follow the watchdog, whose line stands where it fits", () => {
    const { bins, watchdogX } = histogram([1, 1, 2, 9], 9, 10);
    const w = binWidth(9);
    expect(bins).toHaveLength(12);
    expect(bins.map((b) => b.label)).toEqual(["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"]);
    expect(watchdogX).toBeCloseTo(44 + (10 * 544) / 12, 9);
    expect(histogram([0.01, 0.02], 0.02, 1000).watchdogX).toBeNull();
    expect(histogram([0.01, 0.02], 0.02, 1000).bins.map((b) => b.label).slice(0, 3)).toEqual(["0.000", "0.002", "0.004"]);
    const tallest = Math.max(...bins.map((b) => b.count));
    for (const b of bins) expect(b.height).toBeCloseTo((b.count / tallest) * 128, 9);
    expect(bins.map((b, i) => b.danger === (i + 1) * w > 8)).not.toContain(false);
    expect(bins[0].x).toBeCloseTo(45, 9);
    expect(bins[11].x).toBeCloseTo(44 + (11 * 544) / 12 + 1, 9);
    expect(bins[0].width).toBeCloseTo(544 / 12 - 2, 9);
  });

  test("an empty history draws zero-height bars", () => {
    expect(histogram([], 0, 1000).bins.every((b) => b.count === 0 && b.height === 0)).toBe(true);
  });
});

describe("timing graph scale", () => {
  test("the top is a round number a little above the longest cycle, whatever the watchdog", () => {
    const cases: [number[], number][] = [[[5], 10], [[250, 3], 500], [[0.012, 0.01], 0.02], [[0], 0.001], [[9], 10], [[9.1], 20], [[2.2], 2.5]];
    expect(cases.map(([history]) => timingGraph(history, 1000).top)).toEqual(cases.map(([, top]) => top));
  });

  test("the grid labels carry the decimals their step needs; the watchdog line only where it fits", () => {
    expect(timingGraph([0.012], 1000).grid.map((g) => g.label)).toEqual(["0.000", "0.005", "0.010", "0.015", "0.020"]);
    expect(timingGraph([1, 400], 100).grid.map((g) => g.label)).toEqual(["0", "125", "250", "375", "500"]);
    expect(timingGraph([0.012], 1000).watchdogY).toBeNull();
    expect(timingGraph([1, 400], 100).watchdogY).toBeCloseTo(140 - (100 / 500) * 132, 9);
  });

  test("points, grid and watchdog share one vertical scale", () => {
    const g = timingGraph([0, 50, 100], 100);
    expect(g.top).toBe(200);
    expect(g.points.map((p) => p.x)).toEqual([44, 316, 588]);
    expect(g.points[0].y).toBe(140);
    expect(g.points[2].y).toBeCloseTo(140 - (100 / 200) * 132, 9);
    expect(g.watchdogY).toBeCloseTo(g.points[2].y, 9);
    expect(g.grid[0].y).toBe(140);
    expect(g.grid[4].y).toBeCloseTo(8, 9);
    expect(g.linePath).toBe("M44.0,140.0 L316.0,107.0 L588.0,74.0");
    expect(g.areaPath).toBe("M44.0,140.0 L316.0,107.0 L588.0,74.0 L588.0,140.0 L44.0,140.0 Z");
  });

  test("a single entry draws no curve but has its point at x = 44", () => {
    const g = timingGraph([3], 10);
    expect(g.linePath).toBe("");
    expect(g.points).toEqual([{ x: 44, y: 140 - (3 / 5) * 132 }]);
    expect(hoverIndex(0.7, 1)).toBe(0);
  });

  test("hover picks the nearest entry and nothing outside the plot", () => {
    expect(hoverIndex(0, 5)).toBe(0);
    expect(hoverIndex(0.49, 5)).toBe(2);
    expect(hoverIndex(1, 5)).toBe(4);
    expect(hoverIndex(0.5, 0)).toBeNull();
    expect(hoverIndex(-0.5, 5)).toBeNull();
  });

  test("the tooltip box stays inside the plot", () => {
    expect(tooltipPlacement({ x: 44, y: 50 })).toEqual({ boxX: 44, boxY: 30, textX: 84, textY: 42 });
    expect(tooltipPlacement({ x: 588, y: 50 })).toEqual({ boxX: 508, boxY: 30, textX: 548, textY: 42 });
    expect(tooltipPlacement({ x: 300, y: 50 })).toEqual({ boxX: 260, boxY: 30, textX: 300, textY: 42 });
  });
});

describe("cycle time bars", () => {
  test("only the last 40 cycles are drawn, the newest highlighted", () => {
    const history = Array.from({ length: 55 }, (_, i) => i % 5);
    const bars = cycleBars(history, 10);
    expect(bars).toHaveLength(40);
    expect(bars[39].tone).toBe("newest");
    expect(bars.slice(0, 39).every((b) => b.tone === "older")).toBe(true);
    expect(bars[0].title).toBe(`${history[15].toFixed(2)}ms`);
  });

  test("the bars scale to the cycles, not the watchdog; cycles past it are danger bars", () => {
    const bars = cycleBars([1, 22, 11], 10);
    expect(bars.map((b) => b.tone)).toEqual(["older", "danger", "danger"]);
    expect(bars.map((b) => b.height)).toEqual([2, (22 / 25) * 34, (11 / 25) * 34]);
    expect(cycleBars([0.01, 0.02], 1000).map((b) => b.height)).toEqual([(0.01 / 0.025) * 34, (0.02 / 0.025) * 34]);
  });

  test("tiny cycles keep a visible 2 px bar", () => {
    expect(cycleBars([0, 0.00001], 1000).map((b) => b.height)).toEqual([2, 2]);
    expect(cycleBars([], 1000)).toEqual([]);
  });
});
