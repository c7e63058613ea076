import type { ReactNode } from "react";
import { CHART_HEIGHT, CHART_WIDTH, PLOT_TOP } from "./charts/geometry";
import "./run-panels.css";

export interface ChartStat {
  caption: string;
  value: string;
  tone?: "danger" | "low";
}

// The frame both cycle charts share: a statistics row above a 600 × 160 drawing that scales to
// its pane, a rotated axis title on the left and a centred note when there is nothing to draw.
export function CycleChartFrame(props: {
  stats: ChartStat[] | string;
  axisTitle: string;
  plotHeight: number;
  emptyNote: string | null;
  children: ReactNode;
}) {
  const { stats, axisTitle, plotHeight, emptyNote, children } = props;
  const axisY = PLOT_TOP + plotHeight / 2;
  return (
    <div className="cycle-graph run-chart">
      <div className="cycle-graph-stats">
        {typeof stats === "string" ? (
          <span className="muted">{stats}</span>
        ) : (
          stats.map((s) => (
            <span key={s.caption} className="cycle-stat">
              {s.caption} <strong className={s.tone}>{s.value}</strong>
            </span>
          ))
        )}
      </div>
      <svg
        className="cycle-graph-svg"
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="xMidYMid meet"
      >
        <text
          className="chart-label"
          x={10}
          y={axisY}
          fontSize={9}
          textAnchor="middle"
          transform={`rotate(-90 10 ${axisY})`}
        >
          {axisTitle}
        </text>
        {children}
        {emptyNote !== null && (
          <text
            className="chart-label"
            x={CHART_WIDTH / 2}
            y={CHART_HEIGHT / 2}
            fontSize={12}
            textAnchor="middle"
            dominantBaseline="middle"
          >
            {emptyNote}
          </text>
        )}
      </svg>
    </div>
  );
}
