// The list of rows that tie program variables to device addresses, with a form to add or edit.
import { useState } from "react";
import { useStore } from "../../store";
import { addressPlaceholder, DRIVER_KINDS, GPIO_PINS } from "./io/driverKinds";
import {
  canSaveRow,
  isStaleRow,
  mappingAddressText,
  newMappingRow,
  unmappedVariables,
  withAddress,
  withDriver,
  type MappingRow,
} from "./io/mappingRows";
import "./io/io-panels.css";

interface MappingForm {
  row: MappingRow;
  // Position of the row being edited; null while adding.
  editing: number | null;
}

// The local run exchanges no process data with any device: the rows only take effect on a
// deployed target, and nothing else on screen says so.
function LocalRunNote() {
  return (
    <div className="io-muted io-local-note">
      Mappings go with a deploy to a target device; a local run does not read or write them.
    </div>
  );
}

export function IoMappingEditor() {
  const compiledVariables = useStore((s) => s.compiledVariables);
  const ioMappings = useStore((s) => s.ioMappings);
  const [form, setForm] = useState<MappingForm | null>(null);
  const store = useStore.getState;

  if (compiledVariables.length === 0) {
    return (
      <div className="io-mappings">
        <div className="io-muted">Build a program to see available variables for mapping.</div>
        <LocalRunNote />
      </div>
    );
  }

  const unmapped = unmappedVariables(compiledVariables, ioMappings);
  const openNew = (variable = "") => setForm({ row: newMappingRow(variable), editing: null });
  const save = () => {
    if (!form || !canSaveRow(form.row)) return;
    if (form.editing === null) store().addIoMapping(form.row);
    else store().updateIoMapping(form.editing, form.row);
    setForm(null);
  };

  return (
    <div className="io-mappings">
      <div className="io-mapping-buttons">
        <button
          className="io-btn"
          title="Auto-map relay0-5, buzzer, red/green/blue to GPIO"
          onClick={() => store().autoMapGpio()}
        >
          Auto-Map
        </button>
        <button className="io-btn" title="Add mapping manually" onClick={() => openNew()}>
          + Map
        </button>
        {ioMappings.length > 0 && (
          <button className="io-btn" style={{ color: "#e55" }} onClick={() => store().clearIoMappings()}>
            Clear
          </button>
        )}
      </div>

      {form && (
        <MappingFormBox
          form={form}
          choices={form.editing === null ? unmapped.map((v) => v.name) : [form.row.variable]}
          onRow={(row) => setForm({ ...form, row })}
          onSave={save}
          onCancel={() => setForm(null)}
        />
      )}

      {ioMappings.length > 0 && (
        <div className="io-mapping-list">
          {ioMappings.map((row, index) => {
            const stale = isStaleRow(row, compiledVariables);
            const outgoing = row.direction === "output";
            return (
              <div key={`${index}:${row.variable}`} className={`io-mapping-row${stale ? " stale" : ""}`}>
                <span className="io-direction" style={{ color: outgoing ? "#3b82f6" : "#10b981" }}>
                  {outgoing ? "OUT" : "IN"}
                </span>
                <span
                  className="io-mapping-name"
                  title={stale ? `${row.variable} — variable no longer exists` : row.variable}
                >
                  {row.variable}
                  {stale && " !"}
                </span>
                <span className="io-mapping-address">{mappingAddressText(row)}</span>
                <button
                  className="io-icon-btn"
                  title="Edit mapping"
                  onClick={() => setForm({ row: { ...row }, editing: index })}
                >
                  ✎
                </button>
                <button
                  className="io-icon-btn"
                  style={{ color: "#e55" }}
                  title="Remove mapping"
                  onClick={() => store().removeIoMapping(index)}
                >
                  ✕
                </button>
              </div>
            );
          })}
        </div>
      )}

      {!form && unmapped.length > 0 && (
        <div>
          <span className="io-field-caption">Unmapped ({unmapped.length})</span>
          <div className="io-unmapped">
            {unmapped.map((variable) => (
              <button
                key={variable.name}
                className="io-unmapped-btn"
                title={`Map ${variable.name} to I/O`}
                onClick={() => openNew(variable.name)}
              >
                {variable.name}
              </button>
            ))}
          </div>
        </div>
      )}

      <div className="io-footer">
        {ioMappings.length}/{compiledVariables.length} mapped
      </div>
      <LocalRunNote />
    </div>
  );
}

interface MappingFormBoxProps {
  form: MappingForm;
  choices: string[];
  onRow(row: MappingRow): void;
  onSave(): void;
  onCancel(): void;
}

function MappingFormBox({ form, choices, onRow, onSave, onCancel }: MappingFormBoxProps) {
  const { row } = form;
  return (
    <div className="io-mapping-form">
      <div className="io-form-line">
        <select
          className="io-grow"
          aria-label="Variable"
          value={row.variable}
          disabled={form.editing !== null}
          onChange={(event) => onRow({ ...row, variable: event.target.value })}
        >
          <option value="">Variable...</option>
          {choices.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <select
          aria-label="Direction"
          className="io-narrow"
          style={{ width: 52 }}
          value={row.direction}
          onChange={(event) => onRow({ ...row, direction: event.target.value })}
        >
          <option value="output">OUT</option>
          <option value="input">IN</option>
        </select>
      </div>
      <div className="io-form-line">
        <select
          aria-label="Driver"
          className="io-narrow"
          style={{ width: 68 }}
          value={row.driver_id}
          onChange={(event) => onRow(withDriver(row, event.target.value))}
        >
          {DRIVER_KINDS.map((kind) => (
            <option key={kind.id} value={kind.id}>
              {kind.label}
            </option>
          ))}
        </select>
        {row.driver_id === "gpio" ? (
          <select
            className="io-grow"
            aria-label="Pin"
            value={row.address}
            onChange={(event) => onRow(withAddress(row, event.target.value))}
          >
            <option value="">Pin...</option>
            {GPIO_PINS.map((pin) => (
              <option key={pin.value} value={pin.value}>
                {pin.label}
              </option>
            ))}
          </select>
        ) : (
          <input
            className="io-grow"
            aria-label="Address"
            placeholder={addressPlaceholder(row.driver_id)}
            value={row.address}
            onChange={(event) => onRow(withAddress(row, event.target.value))}
          />
        )}
      </div>
      <div className="io-form-line">
        <button className="io-save-btn" onClick={onSave}>
          Save
        </button>
        <button className="io-btn" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
