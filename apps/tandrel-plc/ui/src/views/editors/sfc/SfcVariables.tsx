// The chart's own variables under the canvas: the inputs its conditions read, values its actions
// set, and timers that a step runs with an N action.
import { sfcVariableTypes, type SfcVariable } from "../../../diagrams/sfc/model";
import { addVariable, removeVariable, setVariableField, valuePlaceholder } from "./sfcEditing";

export interface SfcVariablesProps {
  variables: readonly SfcVariable[];
  open: boolean;
  // The variable a build message was shown for.
  flagged?: string;
  onToggle(): void;
  onChange(variables: SfcVariable[]): void;
}

export function SfcVariables({ variables, open, flagged, onToggle, onChange }: SfcVariablesProps) {
  return (
    <section className={`sfc-variables${open ? " open" : ""}`} aria-label="Chart variables">
      <button type="button" className="sfc-variables-head" onClick={onToggle} aria-expanded={open}>
        <span>{open ? "▾" : "▸"}</span> Variables ({variables.length})
        <span className="sfc-variables-hint">A timer runs while a step has the action N and its name; conditions read its .Q</span>
      </button>
      {open && (
        <div className="sfc-variables-body">
          <table>
            <thead>
              <tr>
                <th>Name</th>
                <th>Type</th>
                <th>Initial value / preset</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {variables.map((variable, index) => (
                <tr key={index} className={variable.name === flagged ? "flagged" : undefined}>
                  <td>
                    <input aria-label="Variable name" value={variable.name} onChange={(e) => onChange(setVariableField(variables, index, "name", e.target.value))} />
                  </td>
                  <td>
                    <select aria-label="Variable type" value={variable.type} onChange={(e) => onChange(setVariableField(variables, index, "type", e.target.value))}>
                      {(sfcVariableTypes.includes(variable.type) ? sfcVariableTypes : [variable.type, ...sfcVariableTypes]).map((type) => (
                        <option key={type}>{type}</option>
                      ))}
                    </select>
                  </td>
                  <td>
                    <input
                      aria-label="Variable value"
                      placeholder={valuePlaceholder(variable.type)}
                      value={variable.value ?? ""}
                      onChange={(e) => onChange(setVariableField(variables, index, "value", e.target.value))}
                    />
                  </td>
                  <td>
                    <button type="button" className="sfc-remove" title="Remove variable" onClick={() => onChange(removeVariable(variables, index))}>
                      ×
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <button type="button" className="sfc-add sfc-add-variable" onClick={() => onChange(addVariable(variables))}>
            + variable
          </button>
        </div>
      )}
    </section>
  );
}
