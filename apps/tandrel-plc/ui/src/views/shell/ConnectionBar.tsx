import { useEffect, useState } from "react";
import { connectionStatus, onConnectionStatus, type ConnectionStatus } from "../../bridge";

// A quiet line while the link to the backend is down; the bridge reconnects by itself.
export function ConnectionBar() {
  const [status, setStatus] = useState<ConnectionStatus>(connectionStatus);
  useEffect(() => {
    setStatus(connectionStatus());
    return onConnectionStatus(setStatus);
  }, []);
  if (status !== "lost") return null;
  return (
    <div className="connection-bar" role="status">
      Connection to the backend lost — reconnecting…
    </div>
  );
}
