import { hasLocalRuntime, isRunFile, useStore } from "../../../store";
import { continueExecution, stepInstruction } from "./debugActions";
import { useUpdates } from "./useUpdates";

interface ToolbarProps {
  onNewFile(): void;
  onToggleExamples(): void;
}

export function Toolbar({ onNewFile, onToggleExamples }: ToolbarProps) {
  const theme = useStore((s) => s.theme);
  const compiling = useStore((s) => s.compiling);
  const runtimeState = useStore((s) => s.runtimeState);
  const buildSucceeded = useStore((s) => s.lastCompileResult?.success === true);
  const debugState = useStore((s) => s.debugState);
  const currentLine = useStore((s) => s.currentExecutionLine);
  const activeFileId = useStore((s) => s.openFiles[s.activeFileIndex]?.id);
  // A paused run keeps its Stop. Continue and Step Into act on the local runtime once there is
  // one; Continue has nothing to go on from while the program cycles.
  const live = runtimeState === "running" || runtimeState === "paused";
  const debuggable = hasLocalRuntime();
  const pausedHere = debugState === "paused" && currentLine !== null &&
    activeFileId !== undefined && isRunFile(activeFileId);
  const updates = useUpdates();
  const store = useStore.getState;

  return (
    <div className="toolbar" role="toolbar" aria-label="Main toolbar">
      <span className="toolbar-title">Tandrel PLC</span>
      <button
        type="button"
        className="toolbar-btn theme-toggle"
        title="Toggle theme"
        aria-label="Toggle theme"
        onClick={() => store().setTheme(theme === "dark" ? "light" : "dark")}
      >
        {theme === "dark" ? "☀" : "☽"}
      </button>
      <button type="button" className="toolbar-btn" onClick={() => store().openProjectDir()}>
        Open Folder
      </button>
      <button type="button" className="toolbar-btn" onClick={onNewFile}>
        New File
      </button>
      <button type="button" className="toolbar-btn" onClick={onToggleExamples}>
        Examples
      </button>
      <button type="button" className="toolbar-btn" title="Save Project (Cmd+Shift+S)" onClick={() => store().saveProject()}>
        Save
      </button>
      <button type="button" className="toolbar-btn" title="Open Project" onClick={() => store().loadProject()}>
        Open
      </button>
      <span className="toolbar-divider" />
      <button type="button" className="toolbar-btn" title="Undo (Cmd+Z)" aria-label="Undo" onClick={() => store().undo()}>
        ↩
      </button>
      <button type="button" className="toolbar-btn" title="Redo (Cmd+Shift+Z)" aria-label="Redo" onClick={() => store().redo()}>
        ↪
      </button>
      <span className="toolbar-divider" />
      <button type="button" className="toolbar-btn primary" disabled={compiling} onClick={() => store().compile()}>
        {compiling ? "Compiling..." : "Build"}
      </button>
      <button
        type="button"
        className="toolbar-btn"
        title="AI: Generate test scenarios for current POU"
        onClick={() => store().sendAiTestGeneration()}
      >
        Test Gen
      </button>
      {live ? (
        <button type="button" className="toolbar-btn danger" onClick={() => store().plcStop()}>
          Stop
        </button>
      ) : (
        <button type="button" className="toolbar-btn primary" disabled={!buildSucceeded} onClick={() => store().plcRun()}>
          Run
        </button>
      )}
      <button type="button" className="toolbar-btn" onClick={() => store().plcStep()}>
        Single Scan
      </button>
      <span className="toolbar-divider" />
      <button
        type="button"
        className="toolbar-btn"
        title="Continue (F5)"
        disabled={!debuggable || runtimeState === "running"}
        onClick={continueExecution}
      >
        Continue
      </button>
      <button type="button" className="toolbar-btn" title="Step Into (F11)" disabled={!debuggable} onClick={stepInstruction}>
        Step Into
      </button>
      {pausedHere && (
        <span className="debug-info">Paused at line {currentLine}</span>
      )}
      <span className="toolbar-spacer" />
      {updates.available !== null && (
        <button
          type="button"
          className="toolbar-btn"
          style={{ fontSize: 10, color: "var(--amber)" }}
          disabled={updates.installing}
          onClick={updates.install}
        >
          {updates.installing ? "Installing..." : `Update to ${updates.available}`}
        </button>
      )}
      {updates.status !== null && (
        <span className="update-status" role="status">
          {updates.status}
        </span>
      )}
      <button
        type="button"
        className="toolbar-btn"
        style={{ fontSize: 10 }}
        title="Check for updates"
        disabled={updates.checking}
        onClick={updates.check}
      >
        {updates.checking ? "Checking..." : "Check Updates"}
      </button>
      <span className="runtime-indicator" role="status" aria-label="Runtime state">
        <span className={`runtime-led ${runtimeState}`} />
        {runtimeState.toUpperCase()}
      </span>
    </div>
  );
}
