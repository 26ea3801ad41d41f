// Run in the real window's page (through the test binary's page probe).
const shell = window.horvantShell;
const attempt = async (command, args) => {
  try {
    return { ok: true, value: await shell.invoke(command, args) };
  } catch (e) {
    return { ok: false, error: String((e && e.message) || e) };
  }
};
const out = { origin: location.origin, hasShell: !!shell };
out.close = await attempt("window.close", {});
out.openPath = await attempt("opener.open_path", { path: "/etc/passwd" });
out.openFile = await attempt("opener.open_url", { url: "file:///etc/passwd" });
out.fetchOtherPort = await attempt("http.fetch", { method: "GET", url: "http://127.0.0.1:8080/", headers: [] });
out.fetchUserInfo = await attempt("http.fetch", { method: "GET", url: "http://localhost:3000@evil.example/", headers: [] });
out.fetchPortHost = await attempt("http.fetch", { method: "GET", url: "http://127.0.0.1:3999.evil.example/", headers: [] });
out.notImplemented = await attempt("window.title", {});
out.unknownName = await attempt("fs.read_text_file", { path: "/etc/passwd" });
out.granted = await attempt("links.get_current", {});
out.onTop = await attempt("window.set_always_on_top", { value: false });

const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true;";
document.head.appendChild(inline);
for (let i = 0; i < 100 && violations.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
out.inlineRan = window.__inlineRan === true;
try {
  (0, eval)("1");
  out.evalRan = true;
} catch (e) {
  out.evalRan = false;
}
out.violations = violations;
return out;
