// Both charts draw in a 600 × 160 box with the plot 44 units from the left and 12 from the right.
export const CHART_WIDTH = 600;
export const CHART_HEIGHT = 160;
export const PLOT_LEFT = 44;
export const PLOT_TOP = 8;
export const PLOT_WIDTH = 544;
export const PLOT_RIGHT = PLOT_LEFT + PLOT_WIDTH;

export const TIMING_PLOT_HEIGHT = 132;
export const HISTOGRAM_PLOT_HEIGHT = 128;
