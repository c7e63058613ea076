// The field-device driver kinds, their Modbus presets and the board pins a mapping can name.

export interface DriverKind {
  id: string;
  label: string;
  // None for the board's own pins, which no backend driver connects to.
  defaultPort: number | null;
}

export const DRIVER_KINDS: readonly DriverKind[] = [
  { id: "gpio", label: "GPIO", defaultPort: null },
  { id: "modbus", label: "Modbus", defaultPort: 502 },
  { id: "opcua", label: "OPC-UA", defaultPort: 4840 },
  { id: "s7", label: "S7", defaultPort: 102 },
  { id: "mqtt", label: "MQTT", defaultPort: 1883 },
  { id: "enip", label: "EtherNet/IP", defaultPort: 44818 },
];

// The kinds the driver panel can connect: those with a port.
export const CONNECTABLE_DRIVERS = DRIVER_KINDS.filter((kind) => kind.defaultPort !== null);

export function driverKind(id: string): DriverKind | undefined {
  return DRIVER_KINDS.find((kind) => kind.id === id);
}

export interface ModbusPreset {
  label: string;
  host: string;
  port: number;
  unitId: number;
}

export const MODBUS_PRESETS: readonly ModbusPreset[] = [
  { label: "ESP32 Tester", host: "192.168.1.100", port: 502, unitId: 1 },
  { label: "Local Simulator", host: "127.0.0.1", port: 502, unitId: 1 },
];

export const GPIO_PINS: readonly { value: string; label: string }[] = [
  { value: "0", label: "Relay 0" },
  { value: "1", label: "Relay 1" },
  { value: "2", label: "Relay 2" },
  { value: "3", label: "Relay 3" },
  { value: "4", label: "Relay 4" },
  { value: "5", label: "Relay 5" },
  { value: "6", label: "Buzzer" },
  { value: "7", label: "Red" },
  { value: "8", label: "Green" },
  { value: "9", label: "Blue" },
];

const ADDRESS_PLACEHOLDERS: Record<string, string> = {
  modbus: "40001",
  s7: "DB1.DBW0",
  enip: "Tag1",
  mqtt: "output/x",
  opcua: "ns=2;s=X",
};

export function addressPlaceholder(driverId: string): string {
  return ADDRESS_PLACEHOLDERS[driverId] ?? "Address";
}
