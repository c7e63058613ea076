// The SFC node drawings. Fields report edits through "sfc:update-node"; the editor merges them.
import { Handle, Position, type Node, type NodeProps } from "@xyflow/react";
import { memo } from "react";
import type { SfcNodeData } from "../../../diagrams/sfc/model";
import { sendNodeUpdate } from "../diagram/useDiagramEditor";
import { addAction, qualifierColours, removeAction, setActionField } from "./sfcEditing";

type SfcFlowNode = Node<SfcNodeData>;
const update = (id: string, data: Partial<SfcNodeData>) => sendNodeUpdate("sfc:update-node", id, data);

function TopBottom({ colour }: { colour: string }) {
  return (
    <>
      <Handle type="target" position={Position.Top} id="T" className="sfc-handle" style={{ background: colour }} />
      <Handle type="source" position={Position.Bottom} id="B" className="sfc-handle" style={{ background: colour }} />
    </>
  );
}

// A text field bound to one key of the node's data.
function DataField({ id, field, value, className, placeholder }: { id: string; field: keyof SfcNodeData; value?: string; className: string; placeholder: string }) {
  return <input className={`nodrag ${className}`} placeholder={placeholder} value={value ?? ""} onChange={(e) => update(id, { [field]: e.target.value })} />;
}

export const StepNode = memo(function StepNode({ id, data, type, selected }: NodeProps<SfcFlowNode>) {
  const actions = data.actions ?? [];
  const initial = type === "initial_step";
  return (
    <div className={`sfc-step${initial ? " sfc-initial" : ""}${selected ? " selected" : ""}`}>
      {initial && <span className="sfc-init">INIT</span>}
      <DataField id={id} field="stepName" value={data.stepName} className="sfc-step-name" placeholder="Step name" />
      {actions.map((action, index) => (
        <div className="sfc-action" key={index}>
          <select
            className="nodrag sfc-qualifier"
            style={{ background: qualifierColours[action.qualifier] ?? "var(--border, #45475a)" }}
            value={action.qualifier}
            onChange={(e) => update(id, { actions: setActionField(actions, index, "qualifier", e.target.value) })}
          >
            {Object.keys(qualifierColours).map((q) => (
              <option key={q} value={q}>
                {q}
              </option>
            ))}
          </select>
          <input
            className="nodrag sfc-variable"
            placeholder="variable"
            value={action.variableName}
            onChange={(e) => update(id, { actions: setActionField(actions, index, "variableName", e.target.value) })}
          />
          <button type="button" className="nodrag sfc-remove" title="Remove action" onClick={() => update(id, { actions: removeAction(actions, index) })}>
            ×
          </button>
        </div>
      ))}
      <button type="button" className="nodrag sfc-add" onClick={() => update(id, { actions: addAction(actions) })}>
        + action
      </button>
      <TopBottom colour={initial ? "#3b82f6" : "#10b981"} />
    </div>
  );
});

export const TransitionNode = memo(function TransitionNode({ id, data, selected }: NodeProps<SfcFlowNode>) {
  return (
    <div className={`sfc-transition${selected ? " selected" : ""}`}>
      <div className="sfc-bar" />
      <DataField id={id} field="condition" value={data.condition} className="sfc-condition" placeholder="Condition (ST expression)" />
      <TopBottom colour="#f59e0b" />
    </div>
  );
});

const branchColour = "#a855f7";
const side = (offset: number) => ({ left: `calc(50% + ${offset}px)`, background: branchColour });

export const BranchNode = memo(function BranchNode({ type, selected }: NodeProps<SfcFlowNode>) {
  const diverge = type === "or_diverge";
  return (
    <div className={`sfc-branch${selected ? " selected" : ""}`}>
      OR
      {diverge ? (
        <>
          <Handle type="target" position={Position.Top} id="T" className="sfc-handle" style={{ background: branchColour }} />
          <Handle type="source" position={Position.Bottom} id="B0" className="sfc-handle" style={side(-20)} />
          <Handle type="source" position={Position.Bottom} id="B1" className="sfc-handle" style={side(20)} />
        </>
      ) : (
        <>
          <Handle type="target" position={Position.Top} id="T0" className="sfc-handle" style={side(-20)} />
          <Handle type="target" position={Position.Top} id="T1" className="sfc-handle" style={side(20)} />
          <Handle type="source" position={Position.Bottom} id="B" className="sfc-handle" style={{ background: branchColour }} />
        </>
      )}
    </div>
  );
});

export const JumpNode = memo(function JumpNode({ id, data, selected }: NodeProps<SfcFlowNode>) {
  return (
    <div className={`sfc-jump${selected ? " selected" : ""}`}>
      <span className="sfc-arrow">→</span>
      <DataField id={id} field="targetStepName" value={data.targetStepName} className="sfc-target" placeholder="Step name" />
      <TopBottom colour="#6c7086" />
    </div>
  );
});

export const sfcNodeTypes = { step: StepNode, initial_step: StepNode, transition: TransitionNode, or_diverge: BranchNode, or_converge: BranchNode, jump: JumpNode };
