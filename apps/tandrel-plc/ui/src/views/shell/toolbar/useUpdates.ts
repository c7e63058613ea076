// Check Updates and Update to {version}. A check says what it found, also when there is
// nothing new or no answer; a failed install ends quietly: the buttons simply stay.
import { useEffect, useState } from "react";
import { errorText } from "../../../bridge";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../../bridge/plugins";

export const noUpdateText = "No update: this is the latest version";
const statusShownMs = 8000;

export function useUpdates() {
  const [available, setAvailable] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [checking, setChecking] = useState(false);
  // What the last check found when it offers nothing to install.
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    if (status === null) return;
    const timer = setTimeout(() => setStatus(null), statusShownMs);
    return () => clearTimeout(timer);
  }, [status]);

  async function check() {
    setChecking(true);
    setStatus(null);
    try {
      const update = await checkForUpdate();
      if (update && typeof update.version === "string" && update.version) setAvailable(update.version);
      else setStatus(noUpdateText);
    } catch (error) {
      // The updater's own texts say what failed ("update check failed: status 404").
      const text = errorText(error);
      setStatus(text.startsWith("update") ? text : `update check failed: ${text}`);
    } finally {
      setChecking(false);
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

  return { available, installing, checking, status, check, install };
}
