import { useMemo } from "react";
import { useStore } from "../../store";
import { CycleChartFrame, type ChartStat } from "./CycleChartFrame";
import { cleanHistory } from "./charts/format";
import { HISTOGRAM_PLOT_HEIGHT, PLOT_LEFT, PLOT_TOP, PLOT_WIDTH } from "./charts/geometry";
import { HISTOGRAM_BASELINE, histogram } from "./charts/histogram";
import { cycleStats } from "./charts/percentile";

const ms = (v: number) => `${v.toFixed(2)}ms`;

export function CycleHistogram() {
  const cycleHistory = useStore((s) => s.cycleHistory);
  const watchdog = useStore((s) => s.maxCycleMs);
  const history = useMemo(() => cleanHistory(cycleHistory), [cycleHistory]);
  const stats = useMemo(() => cycleStats(history), [history]);
  const chart = useMemo(
    () => (stats ? histogram(history, stats.max, watchdog) : null),
    [history, stats, watchdog],
  );

  const row: ChartStat[] | string = stats
    ? [
        { caption: "Min:", value: ms(stats.min), tone: stats.min < 1 ? "low" : undefined },
        { caption: "Avg:", value: ms(stats.avg) },
        { caption: "P50:", value: ms(stats.p50) },
        { caption: "P95:", value: ms(stats.p95) },
        { caption: "P99:", value: ms(stats.p99), tone: stats.p99 > 0.9 * watchdog ? "danger" : undefined },
        { caption: "Max:", value: ms(stats.max), tone: stats.max > watchdog ? "danger" : undefined },
      ]
    : "Run the PLC to see cycle distribution";

  return (
    <CycleChartFrame
      stats={row}
      axisTitle="count"
      plotHeight={HISTOGRAM_PLOT_HEIGHT}
      emptyNote={chart ? null : "No cycle data yet"}
    >
      {chart?.bins.map((bin, i) => (
        <g key={i}>
          <rect
            className={`chart-bar${bin.danger ? " danger" : ""}`}
            x={bin.x}
            y={HISTOGRAM_BASELINE - bin.height}
            width={bin.width}
            height={bin.height}
            rx={1}
          />
          {bin.count > 0 && (
            <text
              className="chart-label"
              x={bin.x + bin.width / 2}
              y={HISTOGRAM_BASELINE - bin.height - 3}
              fontSize={7}
              textAnchor="middle"
            >
              {bin.count}
            </text>
          )}
          <text className="chart-label" x={bin.x + bin.width / 2} y={148} fontSize={7} textAnchor="middle">
            {bin.label}
          </text>
        </g>
      ))}
      {chart && chart.watchdogX !== null && (
        <line className="chart-watchdog" x1={chart.watchdogX} x2={chart.watchdogX} y1={PLOT_TOP} y2={HISTOGRAM_BASELINE} />
      )}
      <text className="chart-label" x={PLOT_LEFT + PLOT_WIDTH / 2} y={158} fontSize={8} textAnchor="middle">
        cycle time (ms)
      </text>
    </CycleChartFrame>
  );
}
