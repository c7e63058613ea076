// The two chat providers and the models each offers.

export type AiProvider = "claude" | "ollama";

export const PROVIDERS: readonly { id: AiProvider; name: string; choice: string }[] = [
  { id: "claude", name: "Claude", choice: "Claude (Anthropic)" },
  { id: "ollama", name: "Ollama", choice: "Ollama (Local)" },
];

export const MODELS: Record<AiProvider, readonly string[]> = {
  claude: ["claude-sonnet-4-6", "claude-opus-4-7", "claude-haiku-4-5-20251001"],
  ollama: ["codellama:13b", "codellama:7b", "deepseek-coder:6.7b", "llama3.1:8b", "mistral:7b"],
};

export function providerName(provider: string): string {
  return PROVIDERS.find((entry) => entry.id === provider)?.name ?? provider;
}

// The model to use after a provider change: the current one when the provider offers it.
export function modelForProvider(provider: AiProvider, currentModel: string): string {
  const models = MODELS[provider];
  return models.includes(currentModel) ? currentModel : models[0]!;
}

// "claude-haiku-4-5-20251001" reads haiku-4-5, "deepseek-coder:6.7b" reads coder.
export function shortModelName(model: string): string {
  if (model.startsWith("claude-")) return model.slice(7).replace(/-\d{8}$/, "");
  const family = model.split(":")[0]!;
  return family.slice(family.lastIndexOf("-") + 1);
}
