// The page's chat session and the code-block check, wired to the backend and the store.
import type { StoreApi } from "zustand/vanilla";
import { checkSource, invoke, listen } from "../../../bridge";
import { useStore } from "../../../store";
import { createChatSession, type ChatSessionState } from "./chatSession";
import type { SnippetTarget } from "./validateSnippet";

export const aiChatSession: StoreApi<ChatSessionState> = createChatSession({
  store: useStore,
  listen,
  chatClaude: (messages, apiKey, model) => invoke("chat_claude_stream", { messages, apiKey, model }),
  chatOllama: (messages, endpoint, model) =>
    invoke("chat_ollama_stream", { messages, endpoint, model }),
});

export const activeFileTarget: SnippetTarget = {
  checkCompile: (source) => checkSource(source, "AI_Generated.st"),
  activeFile() {
    const { openFiles, activeFileIndex } = useStore.getState();
    return { index: activeFileIndex, file: openFiles[activeFileIndex] };
  },
  apply: (index, source) => useStore.getState().updateFileContent(index, source),
};
