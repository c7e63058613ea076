import { useStore } from "../../../store";
import { buildSummary, toneColour } from "./buildSummary";

export function BuildOutput() {
  const result = useStore((s) => s.lastCompileResult);
  const runtimeState = useStore((s) => s.runtimeState);
  return buildSummary(result, runtimeState).map((line) => (
    <div key={line.text} className="output-line" style={{ color: toneColour[line.tone] }}>
      {line.text}
    </div>
  ));
}
