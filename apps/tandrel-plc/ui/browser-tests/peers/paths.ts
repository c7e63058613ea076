// Where the peers' sources are, and where the browser tests keep what they build.
import { dirname, join } from "node:path";
import { screenshotDir, sourceDir } from "../harness";

export { sourceDir };
export const peersBuildDir = join(dirname(screenshotDir), "ui-peers");
