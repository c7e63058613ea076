// Where the peers' sources are, and where the browser tests keep what they build.
import { dirname, join, resolve } from "node:path";
import { screenshotDir } from "../harness";

const here = new URL(".", import.meta.url).pathname;
export const sourceDir = process.env.TANDREL_SOURCE_DIR ?? resolve(here, "../../../../..");
export const peersBuildDir = join(dirname(screenshotDir), "ui-peers");
export const peersDir = here;
