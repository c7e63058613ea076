// The built-in FBD diagrams of the Examples dialog, as complete documents.
import { findBlock, registerKinds, registerName } from "../library";
import type { DiagramSample } from "../translation";
import type { FbdDocument, FbdEdge, FbdNode } from "./model";

export type FbdExample = { id: string } & DiagramSample & { category: string; program: FbdDocument };

function variable(id: string, entry: "input" | "output", x: number, y: number, registerType: string, registerNumber: number): FbdNode {
  const blockType = entry === "input" ? "INPUT_PIN" : "OUTPUT_PIN";
  const data = {
    blockType,
    label: findBlock(blockType)!.label,
    registerType,
    registerNumber,
    variableName: registerName(registerType, registerNumber),
    variableType: registerKinds.find((kind) => kind.id === registerType)!.iecType,
    pinValues: {},
  };
  return { id, type: `${entry}_pin`, position: { x, y }, data };
}

function block(id: string, kind: string, x: number, y: number, blockType: string, pinValues: Record<string, string> = {}, instanceName?: string): FbdNode {
  const label = findBlock(blockType)!.label;
  const data = instanceName === undefined ? { blockType, label, pinValues } : { blockType, label, instanceName, pinValues };
  return { id, type: kind, position: { x, y }, data };
}

// "node-1.OUT>node-4.IN1" lists, numbered e1, e2, ... in order.
function edges(...connections: string[]): FbdEdge[] {
  return connections.map((connection, index) => {
    const [from, to] = connection.split(">");
    const [source, sourcePin] = from.split(".");
    const [target, targetPin] = to.split(".");
    return { id: `e${index + 1}`, source, target, sourceHandle: sourcePin, targetHandle: targetPin, data: { sourcePin, targetPin } };
  });
}

function example(id: string, name: string, description: string, category: string, programName: string, nodes: FbdNode[], connections: FbdEdge[]): FbdExample {
  const program = { version: "1.0", programName, declarations: [], nodes, edges: connections, viewport: { x: 0, y: 0, zoom: 1 } };
  return { id, name, description, category, program };
}

export const fbdSamples: FbdExample[] = [
  example(
    "motor-start-stop", "Motor Start/Stop", "Self-latching motor circuit with start/stop buttons", "Logic", "MotorStartStop",
    [
      // X0 starts, X1 stops; the motor Y0 holds itself on through the OR until X1 is pressed.
      variable("node-1", "input", 0, 0, "X", 0),
      variable("node-2", "input", 0, 240, "X", 1),
      variable("node-3", "input", 0, 120, "Y", 0),
      block("node-4", "block", 250, 50, "OR"),
      block("node-5", "block", 500, 100, "AND"),
      variable("node-6", "output", 750, 100, "Y", 0),
      block("node-7", "block", 250, 240, "NOT"),
    ],
    edges(
      "node-1.OUT>node-4.IN1", "node-3.OUT>node-4.IN2", "node-4.OUT>node-5.IN1", "node-2.OUT>node-7.IN", "node-7.OUT>node-5.IN2",
      "node-5.OUT>node-6.IN",
    ),
  ),
  example(
    "timer-delay", "Timer Delay", "TON timer — output activates after input is TRUE for 500ms", "Timer", "TimerDelay",
    [
      variable("node-1", "input", 0, 0, "X", 0),
      block("node-2", "timer", 250, 0, "TON", { PT: "T#500MS" }, "delay_timer"),
      variable("node-3", "output", 500, 0, "Y", 0),
    ],
    edges("node-1.OUT>node-2.IN", "node-2.Q>node-3.IN"),
  ),
  example(
    "counter", "Counter", "CTU counter — counts X0 pulses, resets with X1, outputs at count 10", "Counter", "Counter",
    [
      variable("node-1", "input", 0, 0, "X", 0),
      variable("node-2", "input", 0, 100, "X", 1),
      block("node-3", "counter", 250, 30, "CTU", { PV: "10" }, "part_counter"),
      variable("node-4", "output", 500, 30, "Y", 0),
    ],
    edges("node-1.OUT>node-3.CU", "node-2.OUT>node-3.R", "node-3.Q>node-4.IN"),
  ),
  example(
    "threshold-alarm", "Threshold Alarm", "ADD + GT — alarm when D0 + D1 > 100", "Arithmetic", "ThresholdAlarm",
    [
      variable("node-1", "input", 0, 0, "D", 0),
      variable("node-2", "input", 0, 100, "D", 1),
      block("node-3", "block", 250, 30, "ADD"),
      block("node-4", "block", 500, 60, "GT", { IN2: "100" }),
      variable("node-5", "output", 750, 60, "Y", 0),
    ],
    edges("node-1.OUT>node-3.IN1", "node-2.OUT>node-3.IN2", "node-3.OUT>node-4.IN1", "node-4.OUT>node-5.IN"),
  ),
  example(
    "edge-detect", "Edge Detect", "R_TRIG — one-shot pulse on rising edge of X0", "Edge", "EdgeDetect",
    [
      variable("node-1", "input", 0, 0, "X", 0),
      block("node-2", "block", 250, 0, "R_TRIG", {}, "trig_1"),
      variable("node-3", "output", 500, 0, "M", 0),
    ],
    edges("node-1.OUT>node-2.CLK", "node-2.Q>node-3.IN"),
  ),
];
