export { fbdSamples } from "./fbd/examples";
export { sfcSamples } from "./sfc/examples";
export { ldSamples } from "./ld/examples";
