import type { DiagramSample } from "../translation";

export const ldSamples: DiagramSample[] = [];
