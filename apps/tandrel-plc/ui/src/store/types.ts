// The store's records, its 49 fields and its 74 actions.
import type {
  CompileResult,
  DiscoveredTarget,
  FileEntry,
  IoDriverConfig,
  IoMapping,
  ProjectFile,
  SampleTemplate,
} from "../bridge/records";
import type { DiagramSample } from "../diagrams/translation";
import type { DiagramElement } from "../diagrams/translation";

export interface OpenFile {
  // Page-unique, never written to any file: editors and tabs are keyed by it.
  id: number;
  name: string;
  path: string;
  content: string;
  modified: boolean;
  // The path was never confirmed by the user (a new file without a folder, or a project entry
  // pointing outside the project's folder): the first save asks where to write.
  confirmPathOnSave?: boolean;
}

export interface StoreDiagnostic {
  severity: string;
  message: string;
  line: number;
  col: number;
  end_line: number;
  end_col: number;
  source: string;
  // The element of a diagram the message is about, where the active file is a diagram.
  element?: DiagramElement;
  // Path of the open file it belongs to (a build compiles several).
  file?: string;
}

export interface CompiledVariable {
  name: string;
  type_name: string;
  index: number;
}

export interface WatchEntry {
  name: string;
  value: unknown;
  display_value: string;
  type_name: string;
  quality: string;
}

export type IoMappingRow = IoMapping;

export interface LogEntry {
  direction: string;
  message: string;
  timestamp: number;
}

// role is "user" or "assistant".
export interface AiMessage {
  role: string;
  content: string;
}

export interface SearchHit {
  file: string;
  line: number;
  col: number;
  text: string;
}

export interface Reference {
  file: string;
  line: number;
  context: string;
  kind: "declare" | "write" | "read";
}

export type Theme = "dark" | "light";
export type RuntimeStateName = "running" | "paused" | "stopped" | "error";
export type DebugStateName = "paused" | "stopped";
export type ExecutionMode = "local" | "remote";
export type TargetKind = "websocket" | "grpc";
export type AiProvider = "claude" | "ollama";
export type PouType = "program" | "function" | "function_block";

export interface StoreFields {
  theme: Theme;
  openFiles: OpenFile[];
  activeFileIndex: number;
  projectDir: string | null;
  projectFiles: FileEntry[];
  projectPath: string | null;
  compiling: boolean;
  lastCompileResult: CompileResult | null;
  diagnostics: StoreDiagnostic[];
  compiledVariables: CompiledVariable[];
  runtimeState: RuntimeStateName;
  scanCycleMs: number;
  maxCycleMs: number;
  cycleCount: number;
  lastCycleMs: number;
  avgCycleMs: number;
  cycleHistory: number[];
  debugState: DebugStateName;
  currentExecutionLine: number | null;
  breakpoints: number[];
  watchedVariables: WatchEntry[];
  simulationInputs: Record<string, true>;
  ioDriver: IoDriverConfig | null;
  ioMappings: IoMappingRow[];
  bottomTab: string;
  rightPanelTab: string;
  log: LogEntry[];
  searchQuery: string;
  searchUseRegex: boolean;
  searchResults: SearchHit[];
  xrefVariable: string;
  xrefResults: Reference[];
  aiMessages: AiMessage[];
  aiProvider: AiProvider;
  aiModel: string;
  aiStreaming: boolean;
  ollamaEndpoint: string;
  aiApiKey: string;
  // The AI panel's input: a request the interface prepares waits there for the user to send.
  aiDraft: string;
  targetIp: string;
  targetConnected: boolean;
  targetDeploying: boolean;
  scadaUrl: string;
  executionMode: ExecutionMode;
  discoveredTargets: DiscoveredTarget[];
  scanningTargets: boolean;
  targetKind: TargetKind;
  canUndo: boolean;
  canRedo: boolean;
}

export interface StoreActions {
  // Plain setters
  setTheme(theme: Theme): void;
  setActiveFile(index: number): void;
  setBottomTab(tab: string): void;
  setRightPanelTab(tab: string): void;
  setSearchQuery(query: string): void;
  setSearchUseRegex(useRegex: boolean): void;
  setXrefVariable(name: string): void;
  setAiProvider(provider: AiProvider): void;
  setAiModel(model: string): void;
  setAiStreaming(streaming: boolean): void;
  setOllamaEndpoint(endpoint: string): void;
  setAiApiKey(key: string): void;
  setAiDraft(text: string): void;
  setTargetIp(ip: string): void;
  setScadaUrl(url: string): void;
  setDebugState(state: DebugStateName): void;
  setCurrentExecutionLine(line: number | null): void;
  // Files and folder
  openFile(path: string): Promise<void>;
  closeFile(index: number): void;
  updateFileContent(index: number, content: string): void;
  newFile(name: string, pouType: PouType): Promise<void>;
  newFbdFile(name: string): void;
  newLdFile(name: string): void;
  newSfcFile(name: string): void;
  saveFile(index: number): Promise<void>;
  openProjectDir(): Promise<void>;
  refreshProjectFiles(): Promise<void>;
  loadSampleTemplate(sample: SampleTemplate): void;
  loadFbdSample(sample: DiagramSample): void;
  loadLdSample(sample: DiagramSample): void;
  loadSfcSample(sample: DiagramSample): void;
  // Build and run
  compile(): Promise<boolean>;
  plcRun(): Promise<void>;
  plcStop(): Promise<void>;
  plcStep(): Promise<void>;
  setScanCycle(ms: number): void;
  setMaxCycle(ms: number): void;
  addWatch(name: string): void;
  removeWatch(index: number): void;
  forceVariable(name: string, text: string): Promise<boolean>;
  unforceVariable(name: string): Promise<boolean>;
  toggleSimulationInput(name: string): Promise<void>;
  resetSimulationInputs(): void;
  addBreakpoint(line: number): void;
  removeBreakpoint(line: number): void;
  // I/O mappings
  addIoMapping(row: IoMappingRow): void;
  updateIoMapping(index: number, row: IoMappingRow): void;
  removeIoMapping(index: number): void;
  clearIoMappings(): void;
  autoMapGpio(): void;
  // Remote target
  setTargetKind(kind: TargetKind): Promise<void>;
  setExecutionMode(mode: ExecutionMode): Promise<void>;
  targetConnect(): Promise<void>;
  targetDisconnect(): Promise<void>;
  targetDeploy(): Promise<void>;
  targetRun(): Promise<void>;
  targetStop(): Promise<void>;
  targetStep(): Promise<void>;
  connectScada(): Promise<void>;
  scanTargets(): Promise<void>;
  // Search, cross-reference, log, AI and undo
  searchAllFiles(): void;
  findReferences(): void;
  addLog(direction: string, message: string): void;
  addAiMessage(message: AiMessage): void;
  clearAiMessages(): void;
  sendAiErrorFix(diagnostic: StoreDiagnostic): void;
  sendAiTestGeneration(): void;
  undo(): void;
  redo(): void;
  // Project
  serializeProject(): ProjectFile;
  deserializeProject(project: ProjectFile): void;
  saveProject(): Promise<void>;
  saveProjectAs(): Promise<void>;
  loadProject(): Promise<void>;
}

export type StoreState = StoreFields & StoreActions;
