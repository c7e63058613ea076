// Each built-in SFC chart opened from the Examples dialog, built and run by the real program, and
// walked through its steps: inputs forced in the watch table, lamps and outputs read back there.
import { afterEach, it } from "vitest";
import { buildAndRun, openExample, sessionWithFiles, walk } from "./fbd-sfc-helpers";

let session: Awaited<ReturnType<typeof sessionWithFiles>>;
afterEach(async () => {
  await session?.close();
});

it.each<[string, string, string[]]>([
  ["Traffic Light", "3-step cycle", [
    "GreenLamp?TRUE", "YellowLamp?FALSE", "YellowLamp?TRUE", "GreenLamp?FALSE", "RedLamp?TRUE", "YellowLamp?FALSE", "GreenLamp?TRUE", "RedLamp?FALSE",
  ]],
  ["Motor Control", "4-step sequence", [
    "Motor?FALSE", "StartButton", "Motor?TRUE", "Counter?1", "StartButton", "MotorReady", "RunLamp?TRUE", "StopButton", "RunLamp?FALSE",
    "Motor?FALSE", "MotorReady", "StopButton", "MotorStopped", "_s1?TRUE", "Counter?1",
  ]],
  ["Batch Process", "4-step batch", [
    "FillValve?TRUE", "Level=90", "Heater?TRUE", "FillValve?FALSE", "Temp=70", "StirMotor?TRUE", "DrainValve?TRUE", "StirMotor?FALSE",
    "Level=3", "FillValve?TRUE", "DrainValve?FALSE",
  ]],
  ["Conveyor Branch", "OR divergence", [
    "ConveyorMotor?FALSE", "StartButton", "ConveyorMotor?TRUE", "StartButton", "JamSensor", "AlarmLamp?TRUE", "ConveyorMotor?FALSE", "JamSensor",
    "ResetButton", "AlarmLamp?FALSE", "ResetButton", "_s1?TRUE", "StartButton", "ConveyorMotor?TRUE", "StartButton", "StopButton",
    "ConveyorMotor?FALSE", "_s1?TRUE", "AlarmLamp?FALSE",
  ]],
])("%s builds, runs and walks through its steps", async (name, description, moves) => {
  session = await sessionWithFiles({});
  const { page } = session;
  await openExample(page, description);
  await page.locator(".react-flow__node").first().waitFor();
  await buildAndRun(page);
  await walk(page, moves, () => session.shot(`sfc-example-${name.replace(/\W+/g, "-").toLowerCase()}-running`));
});
