import { fbdSamples, ldSamples, sfcSamples } from "../../../diagrams/examples";
import type { DiagramSample } from "../../../diagrams/translation";
import type { SampleTemplate } from "../../../bridge/records";
import { useStore } from "../../../store";
import type { StoreState } from "../../../store/types";
import { Modal } from "./Modal";

interface ExamplesDialogProps {
  templates: readonly SampleTemplate[];
  onClose(): void;
}

const diagramGroups: {
  heading: string;
  samples: readonly DiagramSample[];
  colour: string;
  load(store: StoreState, sample: DiagramSample): void;
}[] = [
  { heading: "FBD DIAGRAMS", samples: fbdSamples, colour: "var(--accent)", load: (s, x) => s.loadFbdSample(x) },
  { heading: "LADDER DIAGRAMS", samples: ldSamples, colour: "#10b981", load: (s, x) => s.loadLdSample(x) },
  { heading: "SFC DIAGRAMS", samples: sfcSamples, colour: "#a855f7", load: (s, x) => s.loadSfcSample(x) },
];

function SampleButton(props: { name: string; detail: string; colour?: string; onPick(): void }) {
  return (
    <button type="button" className="example-item" onClick={props.onPick}>
      <span className="example-name" style={props.colour ? { color: props.colour } : undefined}>
        {props.name}
      </span>
      <span className="example-detail">{props.detail}</span>
    </button>
  );
}

function sampleDetail(sample: DiagramSample): string {
  return sample.category ? `${sample.category} — ${sample.description}` : sample.description;
}

export function ExamplesDialog({ templates, onClose }: ExamplesDialogProps) {
  const pick = (load: (store: StoreState) => void) => () => {
    load(useStore.getState());
    onClose();
  };
  return (
    <Modal title="Example Programs" onClose={onClose}>
      <div className="dialog-choices">
        {templates.map((template) => (
          <SampleButton
            key={template.id}
            name={template.name}
            detail={`${template.category} — ${template.description}`}
            onPick={pick((s) => s.loadSampleTemplate(template))}
          />
        ))}
        {diagramGroups.map((group) => (
          <div key={group.heading} className="example-group">
            <hr className="dialog-divider" />
            <div className="example-heading">{group.heading}</div>
            {group.samples.map((sample) => (
              <SampleButton
                key={sample.name}
                name={sample.name}
                detail={sampleDetail(sample)}
                colour={group.colour}
                onPick={pick((s) => group.load(s, sample))}
              />
            ))}
          </div>
        ))}
        <button type="button" className="toolbar-btn dialog-cancel" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
