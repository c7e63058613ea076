export function IoDriverPanel() {
  return null;
}
