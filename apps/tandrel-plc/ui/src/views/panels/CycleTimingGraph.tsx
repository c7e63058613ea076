export function CycleTimingGraph() {
  return null;
}
