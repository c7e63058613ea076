// A chat about the active program with the chosen model; code blocks of an answer can be
// checked by the compiler and written into the active file.
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useStore as useChatState } from "zustand";
import { useStore } from "../../store";
import { defaultOllamaEndpoint } from "../../store/defaults";
import type { AiMessage } from "../../store/types";
import { activeFileTarget, aiChatSession } from "./ai/aiChatSession";
import { codeBlocks, errorCountText, validationKey } from "./ai/conversation";
import { MODELS, modelForProvider, PROVIDERS, providerName, shortModelName, type AiProvider } from "./ai/providers";
import { errorCount, validateSnippet, type SnippetValidation } from "./ai/validateSnippet";
import "./ai/ai-panel.css";

type Validations = Record<string, SnippetValidation>;

export function AiAssistantPanel() {
  const messages = useStore((s) => s.aiMessages);
  const provider = useStore((s) => s.aiProvider);
  const model = useStore((s) => s.aiModel);
  const streaming = useStore((s) => s.aiStreaming);
  const sending = useChatState(aiChatSession, (s) => s.sending);
  const streamedText = useChatState(aiChatSession, (s) => s.streamedText);
  const notice = useChatState(aiChatSession, (s) => s.notice);
  const input = useStore((s) => s.aiDraft);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [validations, setValidations] = useState<Validations>({});
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const list = listRef.current;
    list?.scrollTo?.({ top: list.scrollHeight, behavior: "smooth" });
  }, [messages, streamedText]);

  const send = () => {
    if (!aiChatSession.getState().ask(input)) {
      if (aiChatSession.getState().notice !== null) setSettingsOpen(true);
      return;
    }
    setSettingsOpen(false);
    useStore.getState().setAiDraft("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };
  const validate = useCallback(
    (snippet: string) =>
      void validateSnippet(snippet, activeFileTarget, (state) =>
        setValidations((all) => ({ ...all, [validationKey(snippet)]: state })),
      ),
    [],
  );

  return (
    <div className="ai-panel">
      <div className="ai-header">
        <span className="ai-title">AI Chat</span>
        <span className="ai-model">
          {providerName(provider)} / {shortModelName(model)}
        </span>
        <button
          className={`ai-settings-btn${settingsOpen ? " open" : ""}`}
          title="AI Settings"
          onClick={() => setSettingsOpen(!settingsOpen)}
        >
          ⚙
        </button>
      </div>

      {settingsOpen && <AiSettings />}

      <div className="ai-messages" ref={listRef}>
        {messages.length === 0 ? (
          <div className="ai-empty">
            Ask me about PLC programming, debugging, or code generation.
            {provider === "claude" && (
              <div className="ai-empty-note">Note: your PLC source code will be sent to Anthropic's API.</div>
            )}
          </div>
        ) : (
          messages.map((message, index) => (
            <MessageBox
              key={index}
              message={message}
              streamingText={sending && index === messages.length - 1 ? streamedText : null}
              validations={validations}
              onValidate={validate}
            />
          ))
        )}
      </div>

      <div className="ai-input">
        {notice !== null && (
          <div className="ai-notice" role="alert">
            {notice}
          </div>
        )}
        <textarea
          rows={2}
          placeholder={`Ask ${providerName(provider)}...`}
          value={input}
          disabled={streaming}
          onChange={(event) => useStore.getState().setAiDraft(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="ai-input-buttons">
          <button className="toolbar-btn primary" disabled={streaming || input.trim() === ""} onClick={send}>
            {streaming ? "Streaming..." : "Send"}
          </button>
          <button className="toolbar-btn" onClick={() => useStore.getState().clearAiMessages()}>
            Clear
          </button>
        </div>
      </div>
    </div>
  );
}

function AiSettings() {
  const provider = useStore((s) => s.aiProvider);
  const model = useStore((s) => s.aiModel);
  const apiKey = useStore((s) => s.aiApiKey);
  const endpoint = useStore((s) => s.ollamaEndpoint);
  const store = useStore.getState;
  const chooseProvider = (next: AiProvider) => {
    store().setAiProvider(next);
    const nextModel = modelForProvider(next, store().aiModel);
    if (nextModel !== store().aiModel) store().setAiModel(nextModel);
  };

  return (
    <div className="ai-settings">
      <label>
        <span>Provider</span>
        <select value={provider} onChange={(event) => chooseProvider(event.target.value as AiProvider)}>
          {PROVIDERS.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.choice}
            </option>
          ))}
        </select>
      </label>
      {provider === "claude" ? (
        <label>
          <span>API Key</span>
          {/* Kept in memory only: no form to submit and nothing the browser offers to save. */}
          <input
            type="password"
            autoComplete="new-password"
            spellCheck={false}
            data-1p-ignore
            data-lpignore="true"
            placeholder="sk-ant-..."
            value={apiKey}
            onChange={(event) => {
              store().setAiApiKey(event.target.value);
              aiChatSession.setState({ notice: null });
            }}
          />
        </label>
      ) : (
        <label>
          <span>Endpoint</span>
          <input
            placeholder={defaultOllamaEndpoint}
            value={endpoint}
            onChange={(event) => store().setOllamaEndpoint(event.target.value)}
          />
        </label>
      )}
      <label>
        <span>Model</span>
        <select value={model} onChange={(event) => store().setAiModel(event.target.value)}>
          {MODELS[provider].map((id) => (
            <option key={id} value={id}>
              {id}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

interface MessageBoxProps {
  message: AiMessage;
  // The answer so far while this message is the one being streamed into, else null.
  streamingText: string | null;
  validations: Validations;
  onValidate(snippet: string): void;
}

// Only the message being streamed into changes while an answer arrives; the others keep their
// rendering (and their code-block search) until the conversation or a validation changes.
const MessageBox = memo(function MessageBox({ message, streamingText, validations, onValidate }: MessageBoxProps) {
  const isAnswer = message.role === "assistant";
  const streamingHere = isAnswer && streamingText !== null && message.content === "";
  return (
    <div className={`ai-message ${isAnswer ? "assistant" : "user"}`}>
      <div className="ai-message-role">{isAnswer ? "AI" : "You"}</div>
      <div className="ai-message-text">
        {streamingHere ? (
          <>
            {streamingText === "" ? <span className="ai-thinking">Thinking...</span> : streamingText}
            <span className="cursor-blink">|</span>
          </>
        ) : (
          message.content
        )}
      </div>
      {isAnswer &&
        message.content !== "" &&
        codeBlocks(message.content).map((snippet, index) => (
          <CodeBlock
            key={index}
            snippet={snippet}
            validation={validations[validationKey(snippet)]}
            onValidate={() => onValidate(snippet)}
          />
        ))}
    </div>
  );
});

function CodeBlock(props: { snippet: string; validation: SnippetValidation | undefined; onValidate(): void }) {
  const { checking = false, result = null, notApplied = false } = props.validation ?? {};
  const outcome = result === null ? "" : result.success ? "valid" : "invalid";
  return (
    <div className="ai-code">
      <pre className={outcome}>{props.snippet}</pre>
      <div className="ai-code-actions">
        <button className="toolbar-btn" disabled={checking} onClick={props.onValidate}>
          {checking ? "Validating..." : "Validate & Apply"}
        </button>
        {result && !result.success && <span className="ai-code-errors">{errorCountText(errorCount(result))}</span>}
        {result?.success && <span className="ai-code-valid">Valid</span>}
        {result?.success && notApplied && (
          <span className="ai-thinking">not applied: the active file is not Structured Text</span>
        )}
      </div>
    </div>
  );
}
