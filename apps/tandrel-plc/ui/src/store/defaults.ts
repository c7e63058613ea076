import type { OpenFile, StoreFields } from "./types";

export const defaultProgram = [
  "PROGRAM Main",
  "VAR",
  "    counter : INT := 0;",
  "    enable : BOOL := TRUE;",
  "END_VAR",
  "",
  "    IF enable THEN",
  "        counter := counter + 1;",
  "    END_IF;",
  "",
  "    IF counter > 100 THEN",
  "        counter := 0;",
  "    END_IF;",
  "END_PROGRAM",
].join("\n");

export const defaultScanCycleMs = 10;
export const defaultMaxCycleMs = 1000;
export const defaultAiProvider = "claude";
export const defaultAiModel = "claude-sonnet-4-6";
export const defaultOllamaEndpoint = "localhost:11434";
export const defaultScadaUrl = "http://localhost:3000";

let lastFileId = 0;

// Ids are unique for the whole page, also across stores made in tests.
export function nextFileId(): number {
  lastFileId += 1;
  return lastFileId;
}

export function makeOpenFile(fields: Omit<OpenFile, "id" | "modified"> & { modified?: boolean }): OpenFile {
  const file: OpenFile = { id: nextFileId(), name: fields.name, path: fields.path, content: fields.content, modified: fields.modified ?? false };
  if (fields.confirmPathOnSave) file.confirmPathOnSave = true;
  return file;
}

export function initialFields(): StoreFields {
  return {
    theme: "dark",
    // Its path is only a name: the first save asks where the file goes.
    openFiles: [makeOpenFile({ name: "Main.st", path: "Main.st", content: defaultProgram, confirmPathOnSave: true })],
    activeFileIndex: 0,
    projectDir: null,
    projectFiles: [],
    projectPath: null,
    compiling: false,
    lastCompileResult: null,
    diagnostics: [],
    compiledVariables: [],
    runtimeState: "stopped",
    scanCycleMs: defaultScanCycleMs,
    maxCycleMs: defaultMaxCycleMs,
    cycleCount: 0,
    lastCycleMs: 0,
    avgCycleMs: 0,
    cycleHistory: [],
    debugState: "stopped",
    currentExecutionLine: null,
    breakpoints: [],
    watchedVariables: [],
    simulationInputs: {},
    ioDriver: null,
    ioMappings: [],
    bottomTab: "diagnostics",
    rightPanelTab: "watch",
    log: [],
    searchQuery: "",
    searchUseRegex: false,
    searchResults: [],
    xrefVariable: "",
    xrefResults: [],
    aiMessages: [],
    aiProvider: defaultAiProvider,
    aiModel: defaultAiModel,
    aiStreaming: false,
    ollamaEndpoint: defaultOllamaEndpoint,
    aiApiKey: "",
    aiDraft: "",
    targetIp: "",
    targetConnected: false,
    targetDeploying: false,
    scadaUrl: defaultScadaUrl,
    executionMode: "local",
    discoveredTargets: [],
    scanningTargets: false,
    targetKind: "websocket",
    canUndo: false,
    canRedo: false,
  };
}
