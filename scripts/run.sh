#!/usr/bin/env bash
# `make run`: starts the local time-tracking server (unless one already listens on
# port 3999) and the app, connected to it through the server's demo connection link.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

port=3999
link="horvant://connect?token=hv_demo_connect_token_0123456789abcdefghijklmnop&url=http%3A%2F%2F127.0.0.1%3A${port}"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if ! (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then
  node tools/dev-server/server.mjs --port "$port" &
  server_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null && break
    sleep 0.1
  done
fi

# Lets the desktop hand horvant: links to this build.
if [ -x scripts/install-desktop-entry.sh ]; then
  scripts/install-desktop-entry.sh "$(realpath "$build/horvant")" >/dev/null || true
fi

echo "Horvant läuft; Beenden über das Statusmenü (\"Beenden\")."
"$build/horvant" "$@" "$link"
