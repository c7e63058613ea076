// Connects one field-device driver of the backend and tests single register reads and writes.
import type { ReactNode } from "react";
import { useStore as useSessionState } from "zustand";
import { boundedNumber, NUMBER_BOUNDS, plainNumber, withPreset, withProtocol } from "./io/driverForm";
import { CONNECTABLE_DRIVERS, MODBUS_PRESETS } from "./io/driverKinds";
import { isConnected } from "./io/driverSession";
import { ioDriverSession } from "./io/ioDriverSession";
import { NumberField } from "./io/NumberField";
import "./io/io-panels.css";

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <label>
      <span className="io-field-caption">{caption}</span>
      {children}
    </label>
  );
}

export function IoDriverPanel() {
  const session = ioDriverSession();
  const state = useSessionState(session);
  const { form, connecting, lastStatus, testResult, testing } = state;
  const connected = isConnected(state);
  const boundedField = (caption: string, key: keyof typeof NUMBER_BOUNDS & keyof typeof form) => (
    <Field caption={caption}>
      <NumberField
        value={form[key]}
        min={NUMBER_BOUNDS[key][0]}
        max={NUMBER_BOUNDS[key][1]}
        disabled={connected}
        onText={(text) => state.setForm({ [key]: boundedNumber(text, NUMBER_BOUNDS[key]) })}
      />
    </Field>
  );

  return (
    <div className="io-driver">
      <Field caption="Protocol">
        <select
          className="scan-cycle-input io-field"
          value={form.protocol}
          disabled={connected}
          onChange={(event) => state.setForm(withProtocol(form, event.target.value))}
        >
          {CONNECTABLE_DRIVERS.map((kind) => (
            <option key={kind.id} value={kind.id}>
              {kind.label}
            </option>
          ))}
        </select>
      </Field>

      {form.protocol === "modbus" && !connected && (
        <div>
          <span className="io-field-caption">Quick Preset</span>
          <div className="io-presets">
            {MODBUS_PRESETS.map((preset) => (
              <button
                key={preset.label}
                className="toolbar-btn"
                onClick={() => state.setForm(withPreset(form, preset))}
              >
                {preset.label}
              </button>
            ))}
          </div>
        </div>
      )}

      <Field caption="Host">
        <input
          className="scan-cycle-input io-field"
          placeholder="127.0.0.1"
          value={form.host}
          disabled={connected}
          onChange={(event) => state.setForm({ host: event.target.value })}
        />
      </Field>

      <div className="io-row">
        {boundedField("Port", "port")}
        {form.protocol === "modbus" && boundedField("Unit ID", "unitId")}
      </div>

      {form.protocol === "opcua" && (
        <Field caption="Endpoint URL (leave blank for default)">
          <input
            className="scan-cycle-input io-field"
            placeholder={`opc.tcp://${form.host}:${form.port}/`}
            value={form.opcuaEndpointUrl}
            disabled={connected}
            onChange={(event) => state.setForm({ opcuaEndpointUrl: event.target.value })}
          />
        </Field>
      )}

      {form.protocol === "s7" && (
        <div className="io-row">
          {boundedField("Rack", "s7Rack")}
          {boundedField("Slot", "s7Slot")}
        </div>
      )}

      {form.protocol === "mqtt" && (
        <Field caption="Topic Prefix">
          <input
            className="scan-cycle-input io-field"
            placeholder="plc"
            value={form.mqttTopicPrefix}
            disabled={connected}
            onChange={(event) => state.setForm({ mqttTopicPrefix: event.target.value })}
          />
        </Field>
      )}

      <div className="io-status" data-testid="io-status">
        <span className={`io-status-dot${connected ? " connected" : ""}`} />
        <span className={`io-status-text${connected ? " connected" : ""}`}>
          {connected ? `Connected ${form.host}:${form.port}` : "Disconnected"}
        </span>
      </div>
      {lastStatus?.error && <div className="io-error">{lastStatus.error}</div>}

      <button
        className={`toolbar-btn io-wide-btn ${connected ? "danger" : "primary"}`}
        disabled={connecting}
        onClick={() => void state.toggleConnection()}
      >
        {connecting ? "Connecting..." : connected ? "Disconnect" : "Connect"}
      </button>

      {connected && (
        <div className="io-test">
          <span className="io-test-caption">Register Test</span>
          <div className="io-row">
            <NumberField
              value={state.testAddress}
              min={NUMBER_BOUNDS.testAddress[0]}
              max={NUMBER_BOUNDS.testAddress[1]}
              placeholder="Address/Offset"
              ariaLabel="Address/Offset"
              onText={(text) => state.setTest({ testAddress: boundedNumber(text, NUMBER_BOUNDS.testAddress) })}
            />
            <button className="toolbar-btn io-fixed" disabled={testing} onClick={() => void state.testRead()}>
              Read
            </button>
          </div>
          <div className="io-row">
            <NumberField
              value={state.testValue}
              placeholder="Value"
              ariaLabel="Value"
              onText={(text) => state.setTest({ testValue: plainNumber(text) })}
            />
            <button className="toolbar-btn io-fixed" disabled={testing} onClick={() => void state.testWrite()}>
              Write
            </button>
          </div>
          {testResult && (
            <div className={`io-test-result ${testResult.success ? "ok" : "failed"}`}>
              {testResult.success ? `Result: ${testResult.value}` : `Error: ${testResult.error}`}
            </div>
          )}
          {testing && <div className="io-muted">Testing...</div>}
        </div>
      )}
    </div>
  );
}
