#!/usr/bin/env bash
# Starts the app from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
exec "$build/horvant" "$@"
