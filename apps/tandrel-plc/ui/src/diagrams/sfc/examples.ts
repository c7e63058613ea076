// The built-in SFC charts of the Examples dialog, as complete documents.
import type { DiagramSample } from "../translation";
import type { SfcAction, SfcDocument, SfcEdge, SfcNode, SfcVariable } from "./model";

export type SfcExample = { id: string } & DiagramSample & { category: string; program: SfcDocument };

// Actions written "N GreenLamp"; an expression follows a colon: "P1 Counter: Counter := Counter + 1".
function actions(list: string[]): SfcAction[] {
  return list.map((entry) => {
    const [head, expression] = entry.split(": ");
    const [qualifier, variableName] = head.split(" ");
    return expression === undefined ? { qualifier, variableName } : { qualifier, variableName, expression };
  });
}

function node(id: string, elementType: string, x: number, y: number, fields: Record<string, unknown>): SfcNode {
  return { id, type: elementType, position: { x, y }, data: { elementType, ...fields, pinValues: {} } };
}

const step = (id: string, y: number, stepName: string, ...list: string[]) =>
  node(id, "step", 200, y, { stepName, actions: actions(list) });
const initialStep = (id: string, stepName: string, ...list: string[]) =>
  node(id, "initial_step", 200, 0, { stepName, actions: actions(list) });
const transition = (id: string, x: number, y: number, condition: string) => node(id, "transition", x, y, { condition });
const jump = (id: string, y: number, targetStepName: string) => node(id, "jump", 200, y, { targetStepName });
const branch = (id: string, elementType: string, x: number, y: number) => node(id, elementType, x, y, {});

// "s1.B>t1.T" lists, numbered e1, e2, ... in order.
function edges(...connections: string[]): SfcEdge[] {
  return connections.map((connection, index) => {
    const [[source, sourceHandle], [target, targetHandle]] = connection.split(">").map((end) => end.split("."));
    return { id: `e${index + 1}`, source, target, sourceHandle, targetHandle };
  });
}

// A straight chain: each node's B into the next node's T.
const chain = (...ids: string[]) => edges(...ids.slice(1).map((id, index) => `${ids[index]}.B>${id}.T`));

// Variables written "T1 : TON = T#3S" or "Level : INT".
function declarations(...entries: string[]): SfcVariable[] {
  return entries.map((entry) => {
    const [head, value] = entry.split(" = ");
    const [name, type] = head.split(" : ");
    return value === undefined ? { name, type } : { name, type, value };
  });
}

function example(
  id: string, name: string, description: string, category: string, programName: string, zoom: number,
  variables: SfcVariable[], nodes: SfcNode[], connections: SfcEdge[],
): SfcExample {
  const program = { version: "1.0", programName, declarations: variables, nodes, edges: connections, viewport: { x: 0, y: 0, zoom } };
  return { id, name, description, category, program };
}

export const sfcSamples: SfcExample[] = [
  example(
    "sfc-traffic-light", "Traffic Light", "3-step cycle: Green → Yellow → Red with timer transitions", "Timer", "TrafficLight", 0.8,
    declarations("T1 : TON = T#3S", "T2 : TON = T#1S", "T3 : TON = T#3S"),
    [
      initialStep("s1", "Green", "N GreenLamp", "N T1"),
      transition("t1", 200, 120, "T1.Q"),
      step("s2", 240, "Yellow", "N YellowLamp", "N T2"),
      transition("t2", 200, 360, "T2.Q"),
      step("s3", 480, "Red", "N RedLamp", "N T3"),
      transition("t3", 200, 600, "T3.Q"),
      jump("j1", 720, "Green"),
    ],
    chain("s1", "t1", "s2", "t2", "s3", "t3", "j1"),
  ),
  example(
    "sfc-motor-control", "Motor Control", "4-step sequence: Idle → Starting → Running → Stopping", "Logic", "MotorControl", 0.6,
    declarations("StartButton : BOOL", "MotorReady : BOOL", "StopButton : BOOL", "MotorStopped : BOOL", "Counter : INT"),
    [
      initialStep("s1", "Idle"),
      transition("t1", 200, 120, "StartButton"),
      step("s2", 240, "Starting", "S Motor", "P1 Counter: Counter := Counter + 1"),
      transition("t2", 200, 360, "MotorReady"),
      step("s3", 480, "Running", "N RunLamp"),
      transition("t3", 200, 600, "StopButton"),
      step("s4", 720, "Stopping", "R Motor"),
      transition("t4", 200, 840, "MotorStopped"),
      jump("j1", 960, "Idle"),
    ],
    chain("s1", "t1", "s2", "t2", "s3", "t3", "s4", "t4", "j1"),
  ),
  example(
    "sfc-batch-process", "Batch Process", "4-step batch: Fill → Heat → Stir → Drain with sensor transitions", "Process", "BatchProcess", 0.6,
    declarations("Level : INT", "Temp : INT", "MixTimer : TON = T#5S"),
    [
      initialStep("s1", "Fill", "N FillValve"),
      transition("t1", 200, 120, "Level >= 80"),
      step("s2", 240, "Heat", "N Heater"),
      transition("t2", 200, 360, "Temp >= 60"),
      step("s3", 480, "Stir", "N StirMotor", "N MixTimer"),
      transition("t3", 200, 600, "MixTimer.Q"),
      step("s4", 720, "Drain", "N DrainValve"),
      transition("t4", 200, 840, "Level <= 5"),
      jump("j1", 960, "Fill"),
    ],
    chain("s1", "t1", "s2", "t2", "s3", "t3", "s4", "t4", "j1"),
  ),
  example(
    "sfc-conveyor-branch", "Conveyor Branch", "OR divergence: normal path vs jam detection with alarm", "Branch", "ConveyorBranch", 0.5,
    declarations("StartButton : BOOL", "StopButton : BOOL", "JamSensor : BOOL", "ResetButton : BOOL"),
    // A stop ends the run; a jam raises the alarm, which stays until the reset button is pressed
    // and let go. Both ways meet again before Idle.
    [
      initialStep("s1", "Idle"),
      transition("t1", 200, 120, "StartButton"),
      step("s2", 240, "Running", "N ConveyorMotor"),
      branch("od1", "or_diverge", 200, 360),
      transition("t2", 80, 480, "StopButton"),
      transition("t3", 320, 480, "JamSensor"),
      node("s4", "step", 320, 600, { stepName: "Alarm", actions: actions(["S AlarmLamp"]) }),
      transition("t4", 320, 720, "ResetButton"),
      node("s5", "step", 320, 840, { stepName: "Reset", actions: actions(["R AlarmLamp"]) }),
      transition("t5", 320, 960, "NOT ResetButton"),
      branch("oc1", "or_converge", 200, 1080),
      jump("j1", 1200, "Idle"),
    ],
    edges(
      "s1.B>t1.T", "t1.B>s2.T", "s2.B>od1.T", "od1.B0>t2.T", "od1.B1>t3.T", "t3.B>s4.T", "s4.B>t4.T", "t4.B>s5.T",
      "s5.B>t5.T", "t2.B>oc1.T0", "t5.B>oc1.T1", "oc1.B>j1.T",
    ),
  ),
];
