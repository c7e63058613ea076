// One question at a time, for the page: the session outlives the panel, so an answer keeps
// streaming into the conversation (and the input is released) when the AI tab is left.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ChatMessage } from "../../../bridge/records";
import type { AiMessage } from "../../../store/types";
import { requestMessages } from "./conversation";
import { buildSystemPrompt, type PromptDiagnostic, type PromptFile } from "./systemPrompt";

export interface ChatStoreView {
  aiMessages: readonly AiMessage[];
  aiProvider: string;
  aiModel: string;
  aiApiKey: string;
  ollamaEndpoint: string;
  openFiles: readonly PromptFile[];
  activeFileIndex: number;
  diagnostics: readonly PromptDiagnostic[];
  addAiMessage(message: AiMessage): void;
  setAiStreaming(streaming: boolean): void;
}

export interface ChatBackend {
  store: {
    getState(): ChatStoreView;
    setState(partial: { aiMessages: AiMessage[] }): void;
  };
  listen(event: "ai-chunk" | "ai-done", callback: (payload: unknown) => void): () => void;
  chatClaude(messages: ChatMessage[], apiKey: string, model: string): Promise<unknown>;
  chatOllama(messages: ChatMessage[], endpoint: string, model: string): Promise<unknown>;
}

export interface ChatSessionState {
  sending: boolean;
  // The answer received so far, while it streams.
  streamedText: string;
  // Why the last question was not sent, when the user must act first.
  notice: string | null;
  // Sends a question; false when it was blank, another question is in progress or the
  // provider cannot be asked.
  ask(text: string): boolean;
}

export const noKeyNotice =
  "No API key is set: enter your Anthropic API key in the AI settings (⚙), then send again.";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createChatSession(backend: ChatBackend): StoreApi<ChatSessionState> {
  const { store } = backend;

  function replaceLastAnswer(content: string) {
    const messages = store.getState().aiMessages;
    if (messages.at(-1)?.role !== "assistant") return;
    store.setState({ aiMessages: [...messages.slice(0, -1), { role: "assistant", content }] });
  }

  return createStore<ChatSessionState>((set, get) => ({
    sending: false,
    streamedText: "",
    notice: null,
    ask(text) {
      const question = text.trim();
      if (question === "" || get().sending) return false;
      // Without a key the provider refuses the question anyway, with a less helpful error.
      const asked = store.getState();
      if (asked.aiProvider !== "ollama" && asked.aiApiKey.trim() === "") {
        set({ notice: noKeyNotice });
        return false;
      }
      set({ sending: true, streamedText: "", notice: null });
      const state = store.getState();
      state.setAiStreaming(true);
      state.addAiMessage({ role: "user", content: question });
      state.addAiMessage({ role: "assistant", content: "" });

      let answer = "";
      let finished = false;
      const stops: (() => void)[] = [];
      const finish = () => {
        if (finished) return;
        finished = true;
        stops.forEach((stop) => stop());
        set({ sending: false, streamedText: "" });
        store.getState().setAiStreaming(false);
      };
      const complete = () => {
        if (finished) return;
        finish();
        replaceLastAnswer(answer);
      };
      stops.push(
        backend.listen("ai-chunk", (piece) => {
          if (finished) return;
          answer += String(piece);
          set({ streamedText: answer });
        }),
        backend.listen("ai-done", complete),
      );

      const now = store.getState();
      const messages = requestMessages(
        now.aiMessages,
        buildSystemPrompt(now.openFiles, now.activeFileIndex, now.diagnostics),
      );
      const call =
        now.aiProvider === "ollama"
          ? backend.chatOllama(messages, now.ollamaEndpoint, now.aiModel)
          : backend.chatClaude(messages, now.aiApiKey, now.aiModel);
      // The answer arrives through the events alone: the reply of a call that succeeds is not
      // used, and "ai-done" ends the question. A call that fails after "ai-done" still ends as
      // the error: the text so far was partial.
      call.catch((error: unknown) => {
        finish();
        replaceLastAnswer(`Error: ${errorText(error)}`);
      });
      return true;
    },
  }));
}
