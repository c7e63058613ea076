// The driver panel's form and the configuration it sends to the backend.
import { driverKind, type ModbusPreset } from "./driverKinds";

export interface DriverForm {
  protocol: string;
  host: string;
  port: number;
  unitId: number;
  opcuaEndpointUrl: string;
  s7Rack: number;
  s7Slot: number;
  mqttTopicPrefix: string;
}

export const INITIAL_DRIVER_FORM: DriverForm = {
  protocol: "modbus",
  host: "127.0.0.1",
  port: 502,
  unitId: 1,
  opcuaEndpointUrl: "",
  s7Rack: 0,
  s7Slot: 1,
  mqttTopicPrefix: "",
};

// The configuration as `configure_io_driver` reads it (and as a project file carries it).
export interface DriverConfig {
  protocol: string;
  host: string;
  port: number;
  unit_id: number;
  opcua_endpoint_url: string;
  s7_rack: number;
  s7_slot: number;
  mqtt_topic_prefix: string;
}

export const NUMBER_BOUNDS = {
  port: [0, 65535],
  unitId: [0, 255],
  s7Rack: [0, 15],
  s7Slot: [0, 15],
  testAddress: [0, 65535],
} as const satisfies Record<string, readonly [number, number]>;

// A typed number held to its field's bounds; an empty or unreadable field counts as the lower
// bound, and fractions are cut because the backend reads these as whole numbers.
export function boundedNumber(text: string, [low, high]: readonly [number, number]): number {
  const value = Math.trunc(Number(text.trim() === "" ? low : text));
  if (!Number.isFinite(value)) return low;
  return Math.min(high, Math.max(low, value));
}

// Every field goes out whatever the protocol; the driver layer takes what it needs.
export function driverConfigOf(form: DriverForm): DriverConfig {
  return {
    protocol: form.protocol,
    host: form.host,
    port: form.port,
    unit_id: form.unitId,
    opcua_endpoint_url: form.opcuaEndpointUrl,
    s7_rack: form.s7Rack,
    s7_slot: form.s7Slot,
    mqtt_topic_prefix: form.mqttTopicPrefix,
  };
}

// A project may carry the configuration last applied; the panel starts from it when it has one.
export function driverFormOf(config: Partial<DriverConfig> | null | undefined): DriverForm {
  if (!config || !driverKind(config.protocol ?? "")?.defaultPort) return INITIAL_DRIVER_FORM;
  return {
    protocol: config.protocol!,
    host: config.host ?? INITIAL_DRIVER_FORM.host,
    port: config.port ?? INITIAL_DRIVER_FORM.port,
    unitId: config.unit_id ?? INITIAL_DRIVER_FORM.unitId,
    opcuaEndpointUrl: config.opcua_endpoint_url ?? "",
    s7Rack: config.s7_rack ?? INITIAL_DRIVER_FORM.s7Rack,
    s7Slot: config.s7_slot ?? INITIAL_DRIVER_FORM.s7Slot,
    mqttTopicPrefix: config.mqtt_topic_prefix ?? "",
  };
}

export function withProtocol(form: DriverForm, protocol: string): DriverForm {
  return { ...form, protocol, port: driverKind(protocol)?.defaultPort ?? form.port };
}

export function withPreset(form: DriverForm, preset: ModbusPreset): DriverForm {
  return { ...form, host: preset.host, port: preset.port, unitId: preset.unitId };
}

// The test value is any number the backend clamps itself; an unreadable field counts as 0.
export function plainNumber(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}
