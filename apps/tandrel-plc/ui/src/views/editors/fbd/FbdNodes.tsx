// The five FBD node drawings. Fields report edits through "fbd:update-node"; the editor merges them.
import { Handle, Position, type Node, type NodeProps } from "@xyflow/react";
import { memo, type KeyboardEvent } from "react";
import type { FbdNodeData } from "../../../diagrams/fbd/model";
import { findBlock, inputPins, outputPins, registerKinds, type Pin } from "../../../diagrams/library";
import { sendNodeUpdate } from "../diagram/useDiagramEditor";
import { chooseRegisterKind, defaultRegisterKind, shownVariableName, stepRegister, typeVariableName } from "./fbdEditing";

type FbdFlowNode = Node<FbdNodeData>;
const update = (id: string, data: Partial<FbdNodeData>) => sendNodeUpdate("fbd:update-node", id, data);

function PinRow({ pin, colour, value }: { pin: Pin; colour?: string; value?: { placeholder: string; text: string; onText(text: string): void } }) {
  const side = pin.direction === "input" ? Position.Left : Position.Right;
  return (
    <div className={`fbd-pin fbd-pin-${pin.direction}`}>
      <Handle type={pin.direction === "input" ? "target" : "source"} position={side} id={pin.name} className="fbd-handle" style={colour ? { background: colour } : undefined} />
      <span className="fbd-pin-name">{pin.name}</span>
      {value && (
        <input className="nodrag fbd-value" placeholder={value.placeholder} value={value.text} onChange={(e) => value.onText(e.target.value)} />
      )}
    </div>
  );
}

function PinColumns({ id, data, colour, valuePin }: { id: string; data: FbdNodeData; colour?: string; valuePin?: { name: string; placeholder: string } }) {
  const definition = findBlock(data.blockType)!;
  const valueOf = (pin: Pin) =>
    valuePin?.name === pin.name
      ? { placeholder: valuePin.placeholder, text: data.pinValues?.[pin.name] ?? "", onText: (text: string) => update(id, { pinValues: { ...data.pinValues, [pin.name]: text } }) }
      : undefined;
  return (
    <div className="fbd-pins">
      <div>{inputPins(definition).map((pin) => <PinRow key={pin.name} pin={pin} colour={colour} value={valueOf(pin)} />)}</div>
      <div>{outputPins(definition).map((pin) => <PinRow key={pin.name} pin={pin} colour={colour} />)}</div>
    </div>
  );
}

function InstanceField({ id, data, placeholder }: { id: string; data: FbdNodeData; placeholder: string }) {
  return (
    <input className="nodrag fbd-instance" placeholder={placeholder} value={data.instanceName ?? ""} onChange={(e) => update(id, { instanceName: e.target.value })} />
  );
}

export const BlockNode = memo(function BlockNode({ id, data, selected }: NodeProps<FbdFlowNode>) {
  const definition = findBlock(data.blockType);
  if (!definition) return <div className="fbd-node fbd-unknown">Unknown: {data.blockType}</div>;
  return (
    <div className={`fbd-node fbd-block${selected ? " selected" : ""}`}>
      <div className="fbd-header">{data.label}</div>
      {definition.isFunctionBlock && <InstanceField id={id} data={data} placeholder="instance name" />}
      <PinColumns id={id} data={data} />
    </div>
  );
});

function FunctionBlockNode({ id, data, selected, variant }: NodeProps<FbdFlowNode> & { variant: "timer" | "counter" }) {
  const colour = variant === "timer" ? "#f59e0b" : "#8b5cf6";
  const valuePin = variant === "timer" ? { name: "PT", placeholder: "T#0MS" } : { name: "PV", placeholder: "0" };
  if (!findBlock(data.blockType)) return <div className="fbd-node fbd-unknown">Unknown: {data.blockType}</div>;
  return (
    <div className={`fbd-node fbd-${variant}${selected ? " selected" : ""}`}>
      <div className="fbd-header">{data.label}</div>
      <InstanceField id={id} data={data} placeholder="instance" />
      <PinColumns id={id} data={data} colour={colour} valuePin={valuePin} />
    </div>
  );
}

export const TimerNode = memo((props: NodeProps<FbdFlowNode>) => <FunctionBlockNode {...props} variant="timer" />);
export const CounterNode = memo((props: NodeProps<FbdFlowNode>) => <FunctionBlockNode {...props} variant="counter" />);

function VariableNode({ id, data, selected, entry }: NodeProps<FbdFlowNode> & { entry: "input" | "output" }) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    update(id, stepRegister(data, event.key === "ArrowUp" ? 1 : -1));
  };
  const isInput = entry === "input";
  return (
    <div className={`fbd-node fbd-variable fbd-${entry}${selected ? " selected" : ""}`}>
      {!isInput && <Handle type="target" position={Position.Left} id="IN" className="fbd-handle" />}
      <span className="fbd-tag">{isInput ? "IN" : "OUT"}</span>
      <select className="nodrag fbd-kind" value={defaultRegisterKind(data)} onChange={(e) => update(id, chooseRegisterKind(data, e.target.value))}>
        {registerKinds.map((kind) => (
          <option key={kind.id} value={kind.id} title={kind.description}>
            {kind.label}
          </option>
        ))}
      </select>
      <input
        className="nodrag fbd-register"
        placeholder={isInput ? "X0" : "Y0"}
        value={shownVariableName(data)}
        onChange={(e) => update(id, typeVariableName(e.target.value))}
        onKeyDown={onKeyDown}
      />
      {isInput && <Handle type="source" position={Position.Right} id="OUT" className="fbd-handle" />}
    </div>
  );
}

export const InputNode = memo((props: NodeProps<FbdFlowNode>) => <VariableNode {...props} entry="input" />);
export const OutputNode = memo((props: NodeProps<FbdFlowNode>) => <VariableNode {...props} entry="output" />);

export const fbdNodeTypes = { block: BlockNode, input_pin: InputNode, output_pin: OutputNode, timer: TimerNode, counter: CounterNode };
