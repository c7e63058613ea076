// Editing rules of the I/O mapping rows: the form's row, the address pair, what is unmapped.
import { GPIO_PINS, driverKind } from "./driverKinds";

export interface MappingRow {
  variable: string;
  direction: string;
  address: string;
  driver_id: string;
  protocol_address: string;
}

export function newMappingRow(variable = ""): MappingRow {
  return { variable, direction: "output", address: "", driver_id: "gpio", protocol_address: "" };
}

// The address and the protocol address always change together; a board pin n is "GPIOn".
export function withAddress(row: MappingRow, address: string): MappingRow {
  const protocolAddress = row.driver_id === "gpio" && address !== "" ? `GPIO${address}` : address;
  return { ...row, address, protocol_address: protocolAddress };
}

// An address of one driver means nothing to another, so a new driver starts without one.
export function withDriver(row: MappingRow, driverId: string): MappingRow {
  return withAddress({ ...row, driver_id: driverId }, "");
}

export function canSaveRow(row: MappingRow): boolean {
  return row.variable !== "" && row.address !== "";
}

export function mappingAddressText(row: MappingRow): string {
  if (row.driver_id === "gpio") {
    return GPIO_PINS.find((pin) => pin.value === row.address)?.label ?? row.address;
  }
  return `${driverKind(row.driver_id)?.label ?? row.driver_id}:${row.address}`;
}

export function unmappedVariables<V extends { name: string }>(
  compiled: readonly V[],
  rows: readonly MappingRow[],
): V[] {
  const mapped = new Set(rows.map((row) => row.variable));
  return compiled.filter((variable) => !mapped.has(variable.name));
}

export function isStaleRow(row: MappingRow, compiled: readonly { name: string }[]): boolean {
  return !compiled.some((variable) => variable.name === row.variable);
}
