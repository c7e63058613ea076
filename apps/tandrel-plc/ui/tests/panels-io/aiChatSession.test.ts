import { describe, expect, test } from "vitest";
import { createStore } from "zustand/vanilla";
import type { ChatMessage } from "../../src/bridge/records";
import { createChatSession, noKeyNotice, type ChatStoreView } from "../../src/views/panels/ai/chatSession";

// The store's AI fields with its own message cap, events fired by hand and a chat call the test
// settles.
function harness(provider = "ollama", apiKey = "key-1") {
  const store = createStore<ChatStoreView>((set, get) => ({
    aiMessages: [],
    aiProvider: provider,
    aiModel: "codellama:13b",
    aiApiKey: apiKey,
    ollamaEndpoint: "127.0.0.1:11434",
    openFiles: [{ name: "Main.st", content: "PROGRAM Main\nEND_PROGRAM" }],
    activeFileIndex: 0,
    diagnostics: [],
    addAiMessage: (message) => set({ aiMessages: [...get().aiMessages.slice(-100), message] }),
    setAiStreaming: (aiStreaming) => set({ aiStreaming } as Partial<ChatStoreView>),
  }));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const sent: { provider: string; messages: ChatMessage[]; secret: string; model: string }[] = [];
  let settle: { resolve(value: unknown): void; reject(error: unknown): void } | null = null;
  const call = (provider: string) => (messages: ChatMessage[], secret: string, model: string) => {
    sent.push({ provider, messages, secret, model });
    return new Promise((resolve, reject) => (settle = { resolve, reject }));
  };
  const session = createChatSession({
    store,
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)!.delete(callback);
    },
    chatClaude: call("claude"),
    chatOllama: call("ollama"),
  });
  const emit = (event: string, payload: unknown = null) =>
    [...(listeners.get(event) ?? [])].forEach((callback) => callback(payload));
  const streaming = () => (store.getState() as unknown as { aiStreaming?: boolean }).aiStreaming;
  const listening = () => [...listeners.values()].reduce((n, set) => n + set.size, 0);
  return { store, session, sent, emit, streaming, listening, settle: () => settle! };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a question", () => {
  test("a question of blanks is not sent", () => {
    const h = harness();
    expect(h.session.getState().ask("   \n ")).toBe(false);
    expect(h.sent).toEqual([]);
    expect(h.store.getState().aiMessages).toEqual([]);
  });

  test("without an Anthropic key nothing is sent and the notice says why, until a key is set", () => {
    const h = harness("claude", "  ");
    expect(h.session.getState().ask("why?")).toBe(false);
    expect(h.session.getState().notice).toBe(noKeyNotice);
    expect(h.sent).toEqual([]);
    expect(h.store.getState().aiMessages).toEqual([]);
    expect(h.streaming()).toBeFalsy();
    h.store.setState({ aiApiKey: "key-2" });
    expect(h.session.getState().ask("why?")).toBe(true);
    expect(h.session.getState().notice).toBeNull();
    expect(h.sent.map((s) => s.secret)).toEqual(["key-2"]);
  });

  test("streams into the conversation and ends on ai-done, releasing the input", async () => {
    const h = harness();
    expect(h.session.getState().ask("  why?  ")).toBe(true);
    expect(h.streaming()).toBe(true);
    expect(h.store.getState().aiMessages).toEqual([
      { role: "user", content: "why?" },
      { role: "assistant", content: "" },
    ]);
    expect(h.sent).toHaveLength(1);
    expect(h.sent[0]!.provider).toBe("ollama");
    expect(h.sent[0]!.secret).toBe("127.0.0.1:11434");
    expect(h.sent[0]!.messages.map((m) => m.role)).toEqual(["system", "user"]);
    expect(h.sent[0]!.messages[0]!.content).toContain("PROGRAM Main\nEND_PROGRAM");

    h.emit("ai-chunk", "Because ");
    h.emit("ai-chunk", "so.");
    expect(h.session.getState().streamedText).toBe("Because so.");
    h.emit("ai-done");
    expect(h.store.getState().aiMessages.at(-1)).toEqual({ role: "assistant", content: "Because so." });
    expect(h.session.getState()).toMatchObject({ sending: false, streamedText: "" });
    expect(h.streaming()).toBe(false);
    expect(h.listening()).toBe(0);
    h.settle().resolve(null);
    await tick();
    expect(h.store.getState().aiMessages.at(-1)!.content).toBe("Because so.");
  });

  test("a second question while one is in progress is refused", () => {
    const h = harness();
    h.session.getState().ask("one");
    expect(h.session.getState().ask("two")).toBe(false);
    expect(h.sent).toHaveLength(1);
  });

  test("a failed call ends the answer as the error, even after ai-done wrote the text so far", async () => {
    const h = harness("claude");
    h.session.getState().ask("q");
    expect(h.sent[0]).toMatchObject({ provider: "claude", secret: "key-1" });
    h.emit("ai-chunk", "partial");
    h.emit("ai-done");
    h.settle().reject("Overloaded");
    await tick();
    expect(h.store.getState().aiMessages.at(-1)).toEqual({ role: "assistant", content: "Error: Overloaded" });
    expect(h.streaming()).toBe(false);
  });

  test("the reply of a call that succeeds is not used: ai-done ends the answer", async () => {
    const h = harness();
    h.session.getState().ask("q");
    h.emit("ai-chunk", "text");
    h.settle().resolve(null);
    await tick();
    expect(h.session.getState()).toMatchObject({ sending: true, streamedText: "text" });
    expect(h.store.getState().aiMessages.at(-1)!.content).toBe("");
    h.emit("ai-chunk", " and more");
    h.emit("ai-done");
    expect(h.store.getState().aiMessages.at(-1)!.content).toBe("text and more");
    expect(h.session.getState().sending).toBe(false);
  });

  test("a conversation cleared while streaming gets no answer written into it", () => {
    const h = harness();
    h.session.getState().ask("q");
    h.store.setState({ aiMessages: [] });
    h.emit("ai-chunk", "x");
    h.emit("ai-done");
    expect(h.store.getState().aiMessages).toEqual([]);
  });

  test("a message the store added on its own goes out with the next question", () => {
    const h = harness();
    h.store.getState().addAiMessage({ role: "user", content: "Fix this compile error" });
    h.session.getState().ask("and this");
    expect(h.sent[0]!.messages.slice(1)).toEqual([
      { role: "user", content: "Fix this compile error" },
      { role: "user", content: "and this" },
    ]);
  });
});
