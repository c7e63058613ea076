import { useMemo, useState, type PointerEvent } from "react";
import { useStore } from "../../store";
import { CycleChartFrame, type ChartStat } from "./CycleChartFrame";
import { cleanHistory, formatCount, formatMs, largest } from "./charts/format";
import { PLOT_LEFT, PLOT_RIGHT, PLOT_TOP, PLOT_WIDTH, TIMING_PLOT_HEIGHT } from "./charts/geometry";
import {
  TOOLTIP_HEIGHT,
  TOOLTIP_WIDTH,
  hoverIndex,
  timingGraph,
  tooltipPlacement,
  tooltipText,
} from "./charts/timingGraph";

export function CycleTimingGraph() {
  const cycleHistory = useStore((s) => s.cycleHistory);
  const watchdog = useStore((s) => s.maxCycleMs);
  const cycleCount = useStore((s) => s.cycleCount);
  const lastCycleMs = useStore((s) => s.lastCycleMs);
  const avgCycleMs = useStore((s) => s.avgCycleMs);
  const [hovered, setHovered] = useState<number | null>(null);

  const history = useMemo(() => cleanHistory(cycleHistory), [cycleHistory]);
  const graph = useMemo(() => timingGraph(history, watchdog), [history, watchdog]);
  const max = largest(history);

  const stats: ChartStat[] = [
    { caption: "Cycles:", value: formatCount(cycleCount) },
    { caption: "Last:", value: `${formatMs(lastCycleMs)}ms` },
    { caption: "Avg:", value: `${formatMs(avgCycleMs)}ms` },
    { caption: "Max:", value: `${formatMs(max)}ms`, tone: max > watchdog ? "danger" : undefined },
  ];

  const onPointerMove = (e: PointerEvent<SVGRectElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    setHovered(hoverIndex((e.clientX - rect.left) / rect.width, history.length));
  };
  const point = hovered !== null ? graph.points[hovered] : undefined;
  const tip = point && tooltipPlacement(point);

  return (
    <CycleChartFrame
      stats={stats}
      axisTitle="ms"
      plotHeight={TIMING_PLOT_HEIGHT}
      emptyNote={history.length === 0 ? "Run the PLC to see cycle timing" : null}
    >
      {graph.grid.map((line, i) => (
        <g key={i}>
          <line className="chart-grid" x1={PLOT_LEFT} x2={PLOT_RIGHT} y1={line.y} y2={line.y} />
          <text className="chart-label" x={38} y={line.y + 3} fontSize={9} textAnchor="end">
            {line.label}
          </text>
        </g>
      ))}
      {graph.areaPath && <path className="chart-area" d={graph.areaPath} />}
      {graph.linePath && <path className="chart-curve" d={graph.linePath} />}
      {history.length > 0 && graph.watchdogY !== null && (
        <g>
          <line
            className="chart-watchdog"
            x1={PLOT_LEFT}
            x2={PLOT_RIGHT}
            y1={graph.watchdogY}
            y2={graph.watchdogY}
          />
          <text
            className="chart-watchdog-label"
            x={584}
            y={Math.max(graph.watchdogY - 4, PLOT_TOP + 8)}
            fontSize={8}
            textAnchor="end"
          >
            {`watchdog ${watchdog}ms`}
          </text>
        </g>
      )}
      {point && tip && (
        <g className="chart-hover" pointerEvents="none">
          <circle className="chart-dot" cx={point.x} cy={point.y} r={3} />
          <rect
            className="chart-tooltip"
            x={tip.boxX}
            y={tip.boxY}
            width={TOOLTIP_WIDTH}
            height={TOOLTIP_HEIGHT}
            rx={3}
          />
          <text className="chart-tooltip-text" x={tip.textX} y={tip.textY} fontSize={9} textAnchor="middle">
            {tooltipText(hovered!, history[hovered!])}
          </text>
        </g>
      )}
      <rect
        className="chart-hover-area"
        x={PLOT_LEFT}
        y={PLOT_TOP}
        width={PLOT_WIDTH}
        height={TIMING_PLOT_HEIGHT}
        onPointerMove={onPointerMove}
        onPointerLeave={() => setHovered(null)}
      />
    </CycleChartFrame>
  );
}
