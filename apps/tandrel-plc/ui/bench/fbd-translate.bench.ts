// Translating a generated FBD diagram of 2,000 blocks, as the build does before it compiles.
// Run: npx vitest bench --run bench/fbd-translate.bench.ts
import { bench, describe } from "vitest";
import { translateFbd } from "../src/diagrams/fbd/translate";
import { readDiagramText, writeDiagramText } from "../src/views/editors/diagram/diagramText";
import { largeFbdDiagram } from "./fbd-diagram";

const blocks = Number(process.env.FBD_BENCH_BLOCKS ?? 2000);
const diagram = largeFbdDiagram(blocks);
const text = JSON.stringify(diagram, null, 2);

describe(`FBD diagram of ${blocks} blocks`, () => {
  bench("translateFbd", () => {
    translateFbd(diagram);
  });
  bench("read the file text", () => {
    readDiagramText(text);
  });
  bench("write the file text", () => {
    writeDiagramText(diagram, diagram.nodes, diagram.edges);
  });
});
