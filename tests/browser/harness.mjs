// Shared harness of the browser tests: the built document served on loopback with the
// shell's Content-Security-Policy, the dev server on port 3999 (the only http address the
// policy lets the document reach), and Debian's Chromium through playwright-core.
import { createHash } from "node:crypto";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const distDir = resolve(process.env.HORVANT_DIST_DIR || join(repoRoot, "dist"));
export const artifactsDir = join(repoRoot, "test-artifacts");
export const devServerPort = 3999;
export const devServerUrl = `http://localhost:${devServerPort}`;

const mimeTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** The policy the shell sends with every HTML resource (src/app/content_security_policy.cpp). */
export function contentSecurityPolicy(scriptHashes) {
  const scriptSrc = ["'self'", ...scriptHashes].join(" ");
  return (
    "connect-src app://localhost http://localhost https: http://localhost:3000 http://localhost:3999; " +
    "default-src 'self'; " +
    "font-src 'self' data:; " +
    "img-src 'self' data: blob:; " +
    `script-src ${scriptSrc}; ` +
    "style-src 'self' 'unsafe-inline'"
  );
}

function scriptHashes(dir) {
  const assets = join(dir, "assets");
  return readdirSync(assets)
    .filter((f) => f.endsWith(".js"))
    .sort()
    .map((f) => `'sha256-${createHash("sha256").update(readFileSync(join(assets, f))).digest("base64")}'`);
}

/** Serves the built document like the shell's scheme: exact paths, the policy on HTML only. */
export async function serveDocument(dir = distDir) {
  const csp = contentSecurityPolicy(scriptHashes(dir));
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(dir, path === "/" ? "index.html" : path));
    if (!file.startsWith(dir + sep)) file = join(dir, "index.html");
    let body;
    try {
      if (!statSync(file).isFile()) throw new Error("not a file");
      body = readFileSync(file);
    } catch {
      // Unknown paths end at the entry document, as in the shell.
      file = join(dir, "index.html");
      body = readFileSync(file);
    }
    const ext = extname(file);
    const headers = { "Content-Type": mimeTypes[ext] ?? "application/octet-stream", "Cache-Control": "no-store" };
    if (ext === ".html") headers["Content-Security-Policy"] = csp;
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", ok);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    csp,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export async function waitFor(condition, { timeout = 20000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await condition();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((ok) => setTimeout(ok, interval));
  }
}

export async function launchChromium({ colorScheme = "dark" } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), "horvant-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost",
    ],
    viewport: { width: 380, height: 560 },
    colorScheme,
    locale: "de-DE",
    timezoneId: "Europe/Berlin",
  });
  return {
    context,
    async close() {
      await context.close().catch(() => undefined);
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Collects policy violations and uncaught page errors; the test fails when any arrived. */
export async function watchPage(page) {
  const problems = [];
  await page.exposeBinding("__horvantPolicyViolation", (_source, text) => {
    problems.push(`securitypolicyviolation: ${text}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      const report = globalThis.__horvantPolicyViolation;
      if (typeof report === "function") {
        report(`${event.violatedDirective} blocked ${event.blockedURI || "(inline)"} at ${event.sourceFile}:${event.lineNumber}`);
      }
    });
  });
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  return problems;
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

export function spawnProcess(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  return { child, output: () => output };
}

/**
 * One test's world: a fresh dev server on port 3999, the document served with the policy,
 * and a fresh Chromium profile showing the document. `check()` throws on any policy
 * violation or uncaught page error seen so far.
 */
export async function startSession({ colorScheme = "dark" } = {}) {
  const { startDevServer, demoApiKey } = await import("../../tools/dev-server/index.mjs");
  const { controlClient } = await import("../../tools/dev-server/control-client.mjs");
  const doc = await serveDocument();
  const browser = await launchChromium({ colorScheme });
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.setDefaultTimeout(20000);
  const problems = await watchPage(page);
  const session = {
    page,
    doc,
    apiKey: demoApiKey,
    problems,
    devServer: null,
    control: null,
    /** A fresh dev server (fresh company) on port 3999. */
    async startServer() {
      // Another run on this machine may hold the port for a while: wait for it rather than fail.
      const end = Date.now() + 120000;
      for (;;) {
        try {
          session.devServer = await startDevServer({ port: devServerPort, host: "127.0.0.1" });
          break;
        } catch (error) {
          if (error?.code !== "EADDRINUSE" || Date.now() > end) throw error;
          await new Promise((ok) => setTimeout(ok, 500));
        }
      }
      session.control = controlClient(session.devServer.url);
    },
    /** Stops the dev server and ends every open connection, so nothing answers any more. */
    async stopServer() {
      const server = session.devServer;
      session.devServer = null;
      session.control = null;
      if (server) await Promise.race([server.close(), new Promise((ok) => setTimeout(ok, 5000))]);
    },
    check() {
      if (problems.length > 0) throw new Error(`page problems:\n  ${problems.join("\n  ")}`);
    },
    async close() {
      await browser.close();
      await doc.close();
      await session.stopServer();
    },
  };
  await session.startServer();
  await page.goto(doc.url);
  return session;
}

/** Runs the named cases one after another, each in its own session; exits non-zero on a failure. */
export async function runCases(cases) {
  let failed = 0;
  for (const { name, colorScheme, run } of cases) {
    let session;
    const failedShot = `failed-${name.replace(/[^a-z0-9]+/gi, "-")}`;
    try {
      session = await startSession({ colorScheme });
      await run(session);
      session.check();
      rmSync(join(artifactsDir, `${failedShot}.png`), { force: true });
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.error(`not ok - ${name}\n${error?.stack ?? error}`);
      if (session) await screenshot(session.page, failedShot).catch(() => undefined);
    } finally {
      if (session) await session.close().catch((e) => console.error("close failed", e));
    }
  }
  console.log(failed === 0 ? `all ${cases.length} passed` : `${failed} of ${cases.length} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

/** Connects through the form of the connect screen. */
export async function connectByForm(page, { server = devServerUrl, key }) {
  await page.getByLabel("Server").fill(server);
  await page.getByLabel("API-Key").fill(key);
  await page.getByRole("button", { name: "Verbinden" }).click();
}

export async function connect(session) {
  await connectByForm(session.page, { key: session.apiKey });
  await session.page.getByRole("navigation", { name: "Bereiche" }).waitFor();
}

export function assert(condition, message) {
  if (!condition) throw new Error(`assertion failed: ${message}`);
}

export async function waitForText(page, text, what = text) {
  await page.getByText(text, { exact: true }).first().waitFor({ timeout: 20000 }).catch((error) => {
    throw new Error(`"${what}" did not appear: ${error.message}`);
  });
}

/** Lets fonts load and colour and width transitions end before a picture is taken. */
export async function settle(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(800);
}
