export function RuntimePanel() {
  return null;
}
