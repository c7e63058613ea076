// Every backend command with its arguments (camelCase top-level keys, records keep their own
// keys) and its result, plus the shell's plugin operations that travel on the same link.
import type {
  ChatMessage,
  CompileResult,
  DebugStepResult,
  DeployResult,
  Diagnostic,
  DiscoveredTarget,
  FileEntry,
  IoDriverConfig,
  IoMapping,
  IoReadResult,
  IoStatus,
  ProjectFile,
  RuntimeConfig,
  RuntimeStateInfo,
  SampleTemplate,
  ScadaRegistration,
  TargetKindName,
  TargetStatusResult,
  WatchedVar,
} from "./records";

type NoArgs = Record<string, never>;

interface Command<A, R> {
  args: A;
  result: R;
}

export interface BackendCommands {
  load_project: Command<{ path: string }, ProjectFile>;
  save_project: Command<{ path: string; project: ProjectFile }, null>;
  list_project_files: Command<{ dir: string }, FileEntry[]>;
  get_sample_templates: Command<NoArgs, SampleTemplate[]>;
  open_file: Command<{ path: string }, string>;
  save_file: Command<{ path: string; content: string }, null>;
  new_file: Command<{ name: string; pouType: string }, string>;
  // A check-only compile goes through checkSource, which reads its smaller reply.
  compile_source: Command<
    { source: string; fileName: string; extraSources?: [string, string][] | null; checkOnly?: false },
    CompileResult
  >;
  get_diagnostics: Command<NoArgs, Diagnostic[]>;
  plc_run: Command<{ config: RuntimeConfig }, null>;
  plc_stop: Command<NoArgs, null>;
  plc_step: Command<NoArgs, null>;
  get_runtime_state: Command<NoArgs, RuntimeStateInfo>;
  set_breakpoint: Command<{ line: number }, null>;
  clear_breakpoint: Command<{ line: number }, null>;
  get_breakpoints: Command<NoArgs, number[]>;
  step_instruction: Command<NoArgs, DebugStepResult>;
  continue_execution: Command<NoArgs, DebugStepResult>;
  get_current_pc_line: Command<NoArgs, number | null>;
  get_watched_variables: Command<NoArgs, WatchedVar[]>;
  force_variable: Command<{ name: string; value: unknown }, null>;
  unforce_variable: Command<{ name: string }, null>;
  configure_io_driver: Command<{ config: IoDriverConfig }, IoStatus>;
  disconnect_io_driver: Command<NoArgs, IoStatus>;
  get_io_status: Command<NoArgs, IoStatus>;
  io_test_read: Command<{ address: number }, IoReadResult>;
  io_test_write: Command<{ address: number; value: number }, IoReadResult>;
  get_io_mappings: Command<NoArgs, IoMapping[]>;
  chat_claude_stream: Command<{ messages: ChatMessage[]; apiKey: string; model: string }, null>;
  chat_ollama_stream: Command<{ messages: ChatMessage[]; endpoint: string; model: string }, null>;
  target_connect: Command<{ ip: string }, null>;
  target_disconnect: Command<NoArgs, null>;
  target_start: Command<{ cycleMs: number }, null>;
  target_stop: Command<NoArgs, null>;
  target_step: Command<NoArgs, null>;
  target_status: Command<NoArgs, TargetStatusResult>;
  set_target_kind: Command<{ kind: TargetKindName }, null>;
  get_target_kind: Command<NoArgs, TargetKindName>;
  set_remote_breakpoint: Command<{ line: number }, null>;
  clear_remote_breakpoint: Command<{ line: number }, null>;
  deploy_to_target: Command<{ ip: string; ioMappings?: IoMapping[] | null }, DeployResult>;
  deploy_via_grpc: Command<{ addr: string; ioMappings?: IoMapping[] | null }, DeployResult>;
  grpc_start: Command<{ addr: string; cycleMs: number }, null>;
  grpc_stop: Command<{ addr: string }, null>;
  grpc_step: Command<{ addr: string }, null>;
  scan_mdns_targets: Command<NoArgs, DiscoveredTarget[]>;
  register_scada_device: Command<{ registration: ScadaRegistration }, unknown>;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// What the update check answers: null when the program is up to date.
export interface UpdateInfo {
  version: string;
  [key: string]: unknown;
}

export interface PluginCommands {
  "plugin:dialog|open": Command<{ options?: DialogOptions }, string | null>;
  "plugin:dialog|save": Command<{ options?: DialogOptions }, string | null>;
  "plugin:process|restart": Command<NoArgs, null>;
  "plugin:path|home_dir": Command<NoArgs, string>;
  "plugin:updater|check": Command<NoArgs, UpdateInfo | null>;
  "plugin:updater|download_and_install": Command<NoArgs, null>;
}

export type Commands = BackendCommands & PluginCommands;
export type CommandName = keyof Commands;
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
export type CommandResult<N extends CommandName> = Commands[N]["result"];

// The backend's dispatcher table, in its order.
export const backendCommandNames = [
  "load_project", "save_project", "list_project_files", "get_sample_templates", "open_file",
  "save_file", "new_file", "compile_source", "get_diagnostics", "plc_run", "plc_stop",
  "plc_step", "get_runtime_state", "set_breakpoint", "clear_breakpoint", "get_breakpoints",
  "step_instruction", "continue_execution", "get_current_pc_line", "get_watched_variables",
  "force_variable", "unforce_variable", "configure_io_driver", "disconnect_io_driver",
  "get_io_status", "io_test_read", "io_test_write", "get_io_mappings", "chat_claude_stream",
  "chat_ollama_stream", "target_connect", "target_disconnect", "target_start", "target_stop",
  "target_step", "target_status", "set_target_kind", "get_target_kind",
  "set_remote_breakpoint", "clear_remote_breakpoint", "deploy_to_target", "deploy_via_grpc",
  "grpc_start", "grpc_stop", "grpc_step", "scan_mdns_targets", "register_scada_device",
] as const satisfies readonly (keyof BackendCommands)[];

// Compile-time proof that the list above names every key of BackendCommands.
type MissingFromList = Exclude<keyof BackendCommands, (typeof backendCommandNames)[number]>;
const listIsComplete: MissingFromList extends never ? true : MissingFromList = true;
void listIsComplete;

// Arguments the backend reads as unsigned integers (a fraction there fails the whole call), as
// paths of keys from the argument object.
export const wholeNumberArgs: Partial<Record<CommandName, readonly (readonly string[])[]>> = {
  plc_run: [["config", "scan_cycle_ms"], ["config", "max_cycle_ms"]],
  set_breakpoint: [["line"]],
  clear_breakpoint: [["line"]],
  io_test_read: [["address"]],
  io_test_write: [["address"]],
  target_start: [["cycleMs"]],
  grpc_start: [["cycleMs"]],
  set_remote_breakpoint: [["line"]],
  clear_remote_breakpoint: [["line"]],
  register_scada_device: [["registration", "interval_ms"]],
  save_project: [["project", "scan_cycle_ms"], ["project", "max_cycle_ms"]],
  configure_io_driver: [["config", "port"], ["config", "unit_id"], ["config", "s7_rack"], ["config", "s7_slot"]],
};
