// Run in the real window's page: waits until the frame shows more than its empty
// background, then gives the frame's text.
const shown = () => (document.getElementById("root")?.textContent ?? "").trim();
for (let i = 0; i < 600 && shown() === ""; i++) await new Promise((r) => setTimeout(r, 50));
return { text: shown() };
