import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppFrame } from "./screens/AppFrame";
import "./styles/index.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppFrame />
    </StrictMode>,
  );
}
