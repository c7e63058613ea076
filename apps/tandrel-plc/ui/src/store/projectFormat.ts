// The project object the backend writes to a .tandrl file, and applying a loaded one.
import type { ProjectFile } from "../bridge/records";
import {
  defaultAiModel,
  defaultAiProvider,
  defaultMaxCycleMs,
  defaultOllamaEndpoint,
  defaultScadaUrl,
  defaultScanCycleMs,
  makeOpenFile,
} from "./defaults";
import { folderOf, isInsideFolder } from "./paths";
import type { StoreFields } from "./types";

export const projectVersion = "0.4";

// Keys in the file's order. The AI key is never part of it.
export function serializeProjectFields(state: StoreFields, now: number): ProjectFile {
  const active = state.openFiles[state.activeFileIndex];
  return {
    version: projectVersion,
    files: state.openFiles.map((f) => ({ name: f.name, path: f.path, content: f.content, is_active: active !== undefined && f.path === active.path })),
    io_config: state.ioDriver,
    io_mappings: state.ioMappings,
    scan_cycle_ms: state.scanCycleMs,
    max_cycle_ms: state.maxCycleMs,
    ai_settings: { provider: state.aiProvider, model: state.aiModel, ollama_endpoint: state.ollamaEndpoint },
    watch_list: state.watchedVariables.map((w) => w.name),
    breakpoints: [[active?.name ?? "", [...state.breakpoints]]],
    ...(state.targetIp ? { target_ip: state.targetIp } : {}),
    ...(state.scadaUrl ? { scada_url: state.scadaUrl } : {}),
    execution_mode: state.executionMode,
    target_kind: state.targetKind,
    created_at: new Date(now).toISOString(),
  };
}

function orDefault<T>(value: T | null | undefined, fallback: T): T {
  return value === undefined || value === null || value === "" || value === 0 ? fallback : value;
}

// The fields a loaded project sets. `projectFilePath` is where the project was read from: its
// files outside that folder are written only after the user confirms their path.
export function projectFields(project: ProjectFile, projectFilePath: string | null): Partial<StoreFields> {
  const folder = projectFilePath ? folderOf(projectFilePath) : null;
  const files = project.files ?? [];
  const active = files.findIndex((f) => f.is_active === true);
  const ai = project.ai_settings ?? null;
  return {
    openFiles: files.map((f) =>
      makeOpenFile({ name: f.name, path: f.path, content: f.content, confirmPathOnSave: !folder || !isInsideFolder(folder, f.path) }),
    ),
    activeFileIndex: active >= 0 ? active : 0,
    ioDriver: project.io_config ?? null,
    ioMappings: project.io_mappings ?? [],
    compiledVariables: [],
    scanCycleMs: orDefault(project.scan_cycle_ms, defaultScanCycleMs),
    maxCycleMs: orDefault(project.max_cycle_ms, defaultMaxCycleMs),
    aiProvider: orDefault(ai?.provider, defaultAiProvider) === "ollama" ? "ollama" : "claude",
    aiModel: orDefault(ai?.model, defaultAiModel),
    ollamaEndpoint: orDefault(ai?.ollama_endpoint, defaultOllamaEndpoint),
    aiStreaming: false,
    breakpoints: [...(project.breakpoints?.[0]?.[1] ?? [])],
    targetIp: project.target_ip ?? "",
    scadaUrl: orDefault(project.scada_url, defaultScadaUrl),
    executionMode: "local",
    targetKind: project.target_kind === "grpc" ? "grpc" : "websocket",
    watchedVariables: [],
    diagnostics: [],
    log: [],
  };
}
