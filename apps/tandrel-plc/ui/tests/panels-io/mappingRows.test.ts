import { describe, expect, test } from "vitest";
import { addressPlaceholder, CONNECTABLE_DRIVERS } from "../../src/views/panels/io/driverKinds";
import {
  canSaveRow,
  isStaleRow,
  mappingAddressText,
  newMappingRow,
  unmappedVariables,
  withAddress,
  withDriver,
} from "../../src/views/panels/io/mappingRows";

describe("mapping rows", () => {
  test("a new row is an output on the board pins with nothing filled in", () => {
    expect(newMappingRow()).toEqual({
      variable: "",
      direction: "output",
      address: "",
      driver_id: "gpio",
      protocol_address: "",
    });
    expect(newMappingRow("pump").variable).toBe("pump");
  });

  test("a board pin sets the GPIO protocol address; other drivers copy the address", () => {
    expect(withAddress(newMappingRow("x"), "3")).toMatchObject({
      address: "3",
      protocol_address: "GPIO3",
    });
    const modbus = withAddress(withDriver(newMappingRow("x"), "modbus"), "40001");
    expect(modbus).toMatchObject({ address: "40001", protocol_address: "40001" });
  });

  test("switching the driver empties the address, so the row cannot be saved", () => {
    const pinned = withAddress(newMappingRow("x"), "3");
    expect(canSaveRow(pinned)).toBe(true);
    const switched = withDriver(pinned, "modbus");
    expect(switched).toMatchObject({ driver_id: "modbus", address: "", protocol_address: "" });
    expect(canSaveRow(switched)).toBe(false);
    expect(canSaveRow(withAddress(newMappingRow(""), "1"))).toBe(false);
  });

  test.each([
    ["gpio", "6", "Buzzer"],
    ["gpio", "12", "12"],
    ["modbus", "40001", "Modbus:40001"],
    ["opcua", "ns=2;s=X", "OPC-UA:ns=2;s=X"],
    ["canbus", "7", "canbus:7"],
  ])("the address of a %s row %s reads %s", (driver_id, address, text) => {
    expect(mappingAddressText({ ...newMappingRow("v"), driver_id, address })).toBe(text);
  });

  test("unmapped variables keep the build's order; a row for a vanished variable is stale", () => {
    const compiled = [{ name: "a" }, { name: "b" }, { name: "c" }];
    const rows = [withAddress(newMappingRow("b"), "1"), withAddress(newMappingRow("gone"), "2")];
    expect(unmappedVariables(compiled, rows).map((v) => v.name)).toEqual(["a", "c"]);
    expect(isStaleRow(rows[0]!, compiled)).toBe(false);
    expect(isStaleRow(rows[1]!, compiled)).toBe(true);
  });

  test("address placeholders by driver; the panel connects only drivers with a port", () => {
    expect(["modbus", "s7", "enip", "mqtt", "opcua", "gpio"].map(addressPlaceholder)).toEqual([
      "40001",
      "DB1.DBW0",
      "Tag1",
      "output/x",
      "ns=2;s=X",
      "Address",
    ]);
    expect(CONNECTABLE_DRIVERS.map((kind) => kind.label)).toEqual([
      "Modbus",
      "OPC-UA",
      "S7",
      "MQTT",
      "EtherNet/IP",
    ]);
  });
});
