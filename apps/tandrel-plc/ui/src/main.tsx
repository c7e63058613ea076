import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { setFileChooserFallback } from "./bridge/fileChooser";
import { keepWorkAcrossReloads } from "./keepWork";
import { appStore, installStoreSubscriptions } from "./store";
import "./theme/theme.css";
import { inPageChooser } from "./views/shell/chooser/inPageChooser";
import { App } from "./views/shell/App";

// A browser page has no native file dialog; the shell's own chooser answers instead.
setFileChooserFallback(inPageChooser);

keepWorkAcrossReloads(appStore, window.sessionStorage, window);

// Rendered synchronously, so the shell's event subscriptions exist before the link to the
// backend first opens.
const root = createRoot(document.getElementById("root")!);
flushSync(() => root.render(<App />));
installStoreSubscriptions();
