export function CycleHistogram() {
  return null;
}
