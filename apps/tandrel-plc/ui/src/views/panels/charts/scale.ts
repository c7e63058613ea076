// The charts scale to the cycle times themselves, not to the watchdog: a program whose cycles
// take 0.01 ms under a 1000 ms watchdog still draws a curve. Scale tops and bin widths are
// round numbers (1, 2, 2.5 or 5 times a power of ten), so that the labels read cleanly.

const roundSteps = [1, 2, 2.5, 5, 10];

// The smallest round number at or above `value` (which must be above 0).
export function roundUp(value: number): number {
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of roundSteps) {
    if (step * power >= value * (1 - 1e-12)) return step * power;
  }
  return 10 * power;
}

// The least scale that shows a cycle time: anything smaller draws as zero.
const smallestTop = 0.001;

// Top of a chart of these cycle times: a little above the largest, rounded up.
export function dataTop(values: readonly number[]): number {
  let max = 0;
  for (const v of values) if (v > max) max = v;
  return roundUp(Math.max(1.1 * max, smallestTop));
}

// A label for a multiple of `step`, with as many decimals as the step needs and no more.
export function scaleLabel(value: number, step: number): string {
  let decimals = 0;
  while (decimals < 6 && Math.abs(step * 10 ** decimals - Math.round(step * 10 ** decimals)) > 1e-6) decimals += 1;
  return value.toFixed(decimals);
}
