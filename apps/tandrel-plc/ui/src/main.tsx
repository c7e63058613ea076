import { createRoot } from "react-dom/client";
import "./theme/theme.css";
import { App } from "./views/shell/App";

createRoot(document.getElementById("root")!).render(<App />);
