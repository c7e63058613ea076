export function IoMappingEditor() {
  return null;
}
