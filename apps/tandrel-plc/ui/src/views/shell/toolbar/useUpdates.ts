// Check Updates and Update to {version}. Every failure ends quietly: the buttons simply stay.
import { useState } from "react";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../../bridge/plugins";

export function useUpdates() {
  const [available, setAvailable] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);

  async function check() {
    try {
      const update = await checkForUpdate();
      if (update && typeof update.version === "string" && update.version) setAvailable(update.version);
    } catch {
      // No feed, no network: nothing to offer.
    }
  }

  async function install() {
    setInstalling(true);
    try {
      const update = await checkForUpdate();
      if (update) {
        // Progress arrives but is not shown: the restart follows at once.
        await downloadAndInstallUpdate(() => {});
        await restartApp();
        return;
      }
    } catch {
      // A refused signature or a failed download leaves the running version in place.
    }
    setInstalling(false);
  }

  return { available, installing, check, install };
}
