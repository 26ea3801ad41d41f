#!/usr/bin/env node
// Command line: node tools/dev-server/server.mjs [--port N] [--host H]
import { demoApiKey, demoConnectionToken, startDevServer } from "./index.mjs";

function parseArgs(argv) {
  const options = { port: 3999, host: "127.0.0.1" };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [name, inline] = arg.split("=", 2);
    const value = () => inline ?? argv[++i];
    if (name === "--port") {
      const port = Number(value());
      if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`invalid port: ${arg}`);
      options.port = port;
    } else if (name === "--host") {
      options.host = value();
    } else if (name === "--help" || name === "-h") {
      options.help = true;
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  console.error(error.message);
  process.exit(2);
}
if (options.help) {
  console.log("usage: server.mjs [--port N] [--host H]   (--port 0 picks a free port)");
  process.exit(0);
}

const server = await startDevServer(options);
const link = `horvant://connect?token=${encodeURIComponent(demoConnectionToken)}&url=${encodeURIComponent(server.url)}`;
// The first line is for scripts: they read the address from it.
console.log(`listening on ${server.url}`);
console.log(`demo API key: ${demoApiKey}`);
console.log(`demo link:    ${link}`);

const stop = () => {
  server.close().then(() => process.exit(0));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
