// The shell's process, path and self-update operations.
import type { UpdateInfo } from "./commands";
import { invoke, listen } from "./index";

export function restartApp(): Promise<null> {
  return invoke("plugin:process|restart");
}

// The user's home folder, which a page cannot learn on its own.
export function homeDir(): Promise<string> {
  return invoke("plugin:path|home_dir");
}

export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke("plugin:updater|check");
}

// One "updater-progress" payload: {event: "Started", data: {contentLength}}, {event: "Progress",
// data: {chunkLength}} or {event: "Finished"}.
export interface UpdateProgress {
  event: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

export async function downloadAndInstallUpdate(onProgress: (progress: UpdateProgress) => void): Promise<void> {
  const stop = listen<UpdateProgress>("updater-progress", onProgress);
  try {
    await invoke("plugin:updater|download_and_install");
  } finally {
    stop();
  }
}
