// The built-in ladder examples of the Examples dialog. Built once when the page loads, so their
// ids come from the page's id counter like everything else the editor makes.
import type { DiagramSample } from "../translation";
import { ldVersion, makeLdElement, makeLdPath, makeLdRung, type LdElementFields, type LdProgram } from "./model";

export interface LdExample extends DiagramSample {
  id: string;
  category: string;
  program: LdProgram;
}

type ElementSpec = [kind: string, variable: string, fields?: LdElementFields];

const element = ([kind, variable, fields]: ElementSpec) => makeLdElement(kind, { variable, ...fields });
const path = (...elements: ElementSpec[]) => makeLdPath(elements.map(element));
const rung = (...paths: ReturnType<typeof path>[]) => makeLdRung(paths);
const program = (programName: string, ...rungs: ReturnType<typeof rung>[]): LdProgram => ({
  version: ldVersion,
  programName,
  rungs,
});

const X = { registerType: "X" };
const Y = { registerType: "Y" };
const M = { registerType: "M" };

export const ldExamples: LdExample[] = [
  {
    id: "ld-motor-start-stop",
    name: "Motor Start/Stop",
    description: "Self-latching circuit: X0 start, X1 stop, Y0 motor",
    category: "Logic",
    program: program(
      "MotorStartStop",
      rung(
        path(["contact_no", "X0", X], ["contact_nc", "X1", X], ["coil", "Y0", Y]),
        path(["contact_no", "Y0", Y], ["contact_nc", "X1", X], ["coil", "Y0", Y]),
      ),
    ),
  },
  {
    id: "ld-timer-delay",
    name: "Timer Delay",
    description: "X0 input triggers TON timer, Y0 output after 500ms",
    category: "Timer",
    program: program(
      "TimerDelay",
      rung(
        path(
          ["contact_no", "X0", X],
          ["fb_block", "", { blockType: "TON", instanceName: "delay", pinValues: { PT: "T#500MS" } }],
        ),
      ),
      rung(path(["contact_no", "delay.Q", M], ["coil", "Y0", Y])),
    ),
  },
  {
    id: "ld-counter",
    name: "Counter",
    description: "Count X0 pulses, output Y0 when count reaches 10",
    category: "Counter",
    program: program(
      "Counter",
      rung(
        path(
          ["contact_no", "X0", X],
          ["fb_block", "", { blockType: "CTU", instanceName: "cnt", pinValues: { PV: "10", R: "FALSE" } }],
        ),
      ),
      rung(path(["contact_no", "cnt.Q", M], ["coil", "Y0", Y])),
    ),
  },
  {
    id: "ld-alarm-latch",
    name: "Alarm Latch",
    description: "Sensors X0-X2 trigger SET M0, X3 acknowledges RESET M0",
    category: "Logic",
    program: program(
      "AlarmLatch",
      rung(
        path(["contact_no", "X0", X], ["coil_set", "M0"]),
        path(["contact_no", "X1", X], ["coil_set", "M0"]),
        path(["contact_no", "X2", X], ["coil_set", "M0"]),
      ),
      rung(path(["contact_no", "M0"], ["coil", "Y0", Y])),
      rung(path(["contact_no", "X3", X], ["coil_reset", "M0"])),
    ),
  },
];

// The name the Examples dialog knows the list by.
export const ldSamples: DiagramSample[] = ldExamples;
