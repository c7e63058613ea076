export function AiAssistantPanel() {
  return null;
}
