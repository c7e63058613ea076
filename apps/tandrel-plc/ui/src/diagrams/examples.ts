import type { DiagramSample } from "./translation";

export const fbdSamples: DiagramSample[] = [];
export const sfcSamples: DiagramSample[] = [];
export const ldSamples: DiagramSample[] = [];
