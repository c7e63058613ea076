import type { DiagramSample } from "../translation";

export const fbdSamples: DiagramSample[] = [];
