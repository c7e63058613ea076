import type { DiagramSample } from "../translation";

export const sfcSamples: DiagramSample[] = [];
