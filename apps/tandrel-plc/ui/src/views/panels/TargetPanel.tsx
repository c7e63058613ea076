export function TargetPanel() {
  return null;
}
