import { describe, expect, it } from "vitest";
import { fbdSamples } from "../../src/diagrams/fbd/examples";
import { sfcSamples } from "../../src/diagrams/sfc/examples";

const all = [...fbdSamples, ...sfcSamples];
const text = (value: unknown) => JSON.stringify(value, null, 2);

describe("built-in FBD and SFC examples", () => {
  it("list id, name, description, category, program name and zoom in dialog order", () => {
    expect(all.map((s) => [s.id, s.name, s.description, s.category, s.program.programName, s.program.viewport.zoom].join(" | "))).toEqual([
      "motor-start-stop | Motor Start/Stop | Self-latching motor circuit with start/stop buttons | Logic | MotorStartStop | 1",
      "timer-delay | Timer Delay | TON timer — output activates after input is TRUE for 500ms | Timer | TimerDelay | 1",
      "counter | Counter | CTU counter — counts X0 pulses, resets with X1, outputs at count 10 | Counter | Counter | 1",
      "threshold-alarm | Threshold Alarm | ADD + GT — alarm when D0 + D1 > 100 | Arithmetic | ThresholdAlarm | 1",
      "edge-detect | Edge Detect | R_TRIG — one-shot pulse on rising edge of X0 | Edge | EdgeDetect | 1",
      "sfc-traffic-light | Traffic Light | 3-step cycle: Green → Yellow → Red with timer transitions | Timer | TrafficLight | 0.8",
      "sfc-motor-control | Motor Control | 4-step sequence: Idle → Starting → Running → Stopping | Logic | MotorControl | 0.6",
      "sfc-batch-process | Batch Process | 4-step batch: Fill → Heat → Stir → Drain with sensor transitions | Process | BatchProcess | 0.6",
      "sfc-conveyor-branch | Conveyor Branch | OR divergence: normal path vs jam detection with alarm | Branch | ConveyorBranch | 0.5",
    ]);
  });

  it.each(all.map((s) => [s.id, s] as const))("%s keeps its keys in file order and reads back unchanged", (_id, sample) => {
    expect(Object.keys(sample)).toEqual(["id", "name", "description", "category", "program"]);
    const isFbd = fbdSamples.includes(sample as never);
    expect(Object.keys(sample.program)).toEqual(["version", "programName", "declarations", "nodes", "edges", "viewport"]);
    expect(sample.program.version).toBe("1.0");
    expect(sample.program.viewport).toEqual({ x: 0, y: 0, zoom: sample.program.viewport.zoom });
    for (const node of sample.program.nodes) {
      expect(Object.keys(node)).toEqual(["id", "type", "position", "data"]);
      expect(Object.keys(node.position)).toEqual(["x", "y"]);
    }
    for (const edge of sample.program.edges) {
      expect(Object.keys(edge)).toEqual(["id", "source", "target", "sourceHandle", "targetHandle", ...(isFbd ? ["data"] : [])]);
    }
    expect(text(JSON.parse(text(sample.program)))).toBe(text(sample.program));
  });

  it("writes FBD node data in file order", () => {
    const [motor, timer] = fbdSamples;
    expect(text(motor.program.nodes[2])).toBe(`{
  "id": "node-3",
  "type": "input_pin",
  "position": {
    "x": 0,
    "y": 120
  },
  "data": {
    "blockType": "INPUT_PIN",
    "label": "Input",
    "registerType": "Y",
    "registerNumber": 0,
    "variableName": "Y0",
    "variableType": "BOOL",
    "pinValues": {}
  }
}`);
    expect(timer.program.nodes[1].data).toEqual({ blockType: "TON", label: "TON", instanceName: "delay_timer", pinValues: { PT: "T#500MS" } });
    expect(Object.keys(motor.program.nodes[3].data)).toEqual(["blockType", "label", "pinValues"]);
    expect(motor.program.edges[1]).toEqual({ id: "e2", source: "node-3", target: "node-4", sourceHandle: "OUT", targetHandle: "IN2", data: { sourcePin: "OUT", targetPin: "IN2" } });
  });

  it("writes SFC node data in file order", () => {
    const motor = sfcSamples[1].program;
    expect(motor.nodes[2]).toEqual({
      id: "s2", type: "step", position: { x: 200, y: 240 },
      data: { elementType: "step", stepName: "Starting", actions: [{ qualifier: "S", variableName: "Motor" }, { qualifier: "P1", variableName: "Counter", expression: "Counter := Counter + 1" }], pinValues: {} },
    });
    expect(Object.keys(motor.nodes[2].data)).toEqual(["elementType", "stepName", "actions", "pinValues"]);
    expect(Object.keys(motor.nodes[1].data)).toEqual(["elementType", "condition", "pinValues"]);
    expect(Object.keys(motor.nodes[8].data)).toEqual(["elementType", "targetStepName", "pinValues"]);
    expect(motor.declarations?.map((v) => `${v.name}:${v.type}`)).toEqual(["StartButton:BOOL", "MotorReady:BOOL", "StopButton:BOOL", "MotorStopped:BOOL", "Counter:INT"]);
    expect(sfcSamples[0].program.declarations).toEqual([
      { name: "T1", type: "TON", value: "T#3S" }, { name: "T2", type: "TON", value: "T#1S" }, { name: "T3", type: "TON", value: "T#3S" },
    ]);
    const conveyor = sfcSamples[3].program;
    expect(conveyor.nodes.map((n) => `${n.id}:${n.type}@${n.position.x},${n.position.y}`).join(" ")).toBe(
      "s1:initial_step@200,0 t1:transition@200,120 s2:step@200,240 od1:or_diverge@200,360 t2:transition@80,480 t3:transition@320,480 " +
        "s4:step@320,600 t4:transition@320,720 s5:step@320,840 t5:transition@320,960 oc1:or_converge@200,1080 j1:jump@200,1200",
    );
    expect(conveyor.edges.map((e) => `${e.id} ${e.source}.${e.sourceHandle}>${e.target}.${e.targetHandle}`)).toEqual([
      "e1 s1.B>t1.T", "e2 t1.B>s2.T", "e3 s2.B>od1.T", "e4 od1.B0>t2.T", "e5 od1.B1>t3.T", "e6 t3.B>s4.T",
      "e7 s4.B>t4.T", "e8 t4.B>s5.T", "e9 s5.B>t5.T", "e10 t2.B>oc1.T0", "e11 t5.B>oc1.T1", "e12 oc1.B>j1.T",
    ]);
    expect(Object.keys(conveyor.nodes[3].data)).toEqual(["elementType", "pinValues"]);
  });
});
