// JSON forms of the records that backend commands answer and events carry.

export interface Diagnostic {
  severity: string;
  message: string;
  line: number;
  col: number;
  end_line: number;
  end_col: number;
  source: string;
}

// The compiled module is passed through as the backend writes it; the interface reads only
// the names of its variable slots.
export interface CompiledModule {
  variable_slots: [string, unknown][];
  [key: string]: unknown;
}

// What a check-only compile answers: whether the text compiles, and its diagnostics.
export interface CheckResult {
  success: boolean;
  diagnostics: Diagnostic[];
}

export interface CompileResult extends CheckResult {
  pou_count: number;
  variable_count: number;
  module: CompiledModule | null;
}

export interface RuntimeConfig {
  scan_cycle_ms: number;
  max_cycle_ms: number;
}

export interface RuntimeStateInfo {
  state: string;
  cycle_count: number;
  last_cycle_ms: number | null;
  avg_cycle_ms: number | null;
  max_cycle_ms: number | null;
  error_message: string | null;
  cycle_history: (number | null)[];
}

// A device's error frame carries only these two keys.
export type RuntimeStatePayload =
  | RuntimeStateInfo
  | { state: string; error_message: string | null };

export interface DebugStepResult {
  state: string;
  current_line: number | null;
}

export interface WatchedVar {
  name: string;
  value: unknown;
  type_name: string;
  quality: string;
}

// One element of "watch-update" (local and remote runs alike).
export interface WatchRecord {
  name: string;
  value: unknown;
  display_value: string;
  type_name: string;
  quality: string;
}

export interface IoDriverConfig {
  protocol: string;
  host: string;
  port: number;
  unit_id?: number;
  opcua_endpoint_url?: string;
  s7_rack?: number;
  s7_slot?: number;
  mqtt_topic_prefix?: string;
  mqtt_client_id?: string;
  enip_tag_prefix?: string;
}

export interface IoMapping {
  variable: string;
  direction: string;
  address: string;
  driver_id: string;
  protocol_address: string;
}

export interface IoStatus {
  connected: boolean;
  protocol: string;
  host: string;
  port: number;
  unit_id: number;
  error: string | null;
}

export interface IoReadResult {
  success: boolean;
  address: number;
  value: string;
  error: string | null;
}

export interface ChatMessage {
  role: string;
  content: string;
}

export interface ProjectSource {
  name: string;
  path: string;
  content: string;
  is_active?: boolean;
}

export interface ProjectAiSettings {
  provider: string;
  model: string;
  streaming?: boolean;
  ollama_endpoint: string;
}

export interface ProjectFile {
  version: string;
  files: ProjectSource[];
  io_config?: IoDriverConfig | null;
  io_mappings?: IoMapping[];
  scan_cycle_ms: number;
  max_cycle_ms: number;
  ai_settings?: ProjectAiSettings | null;
  watch_list?: string[];
  breakpoints?: [string, number[]][];
  target_ip?: string | null;
  scada_url?: string | null;
  execution_mode?: string;
  target_kind?: string;
  created_at: string;
}

export interface FileEntry {
  name: string;
  path: string;
  is_dir: boolean;
}

export interface SampleTemplate {
  id: string;
  name: string;
  description: string;
  category: string;
  source: string;
}

export type TargetKindName = "WebSocket" | "Grpc";

export interface TargetStatusResult {
  connected: boolean;
  ip: string | null;
  runtime_state: string | null;
  cycle_count: number | null;
}

export interface DeployResult {
  success: boolean;
  message: string;
  byte_count: number | null;
}

export interface DiscoveredTarget {
  name: string;
  ip: string;
  port: number;
}

export interface ScadaRegistration {
  scada_url: string;
  device_name: string;
  device_url: string;
  transport: string;
  interval_ms: number;
}
