#!/usr/bin/env bash
# Installs what is missing, builds Orvane in Release when the build is missing or stale, and
# starts the editor with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
bash tools/install_deps.sh
if [ ! -x python_embedded/bin/python3 ]; then
  /usr/bin/python3 -m venv python_embedded
fi
# The build's own output is shown only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=OFF &&
       cmake --build build/release --target orvane -j"$(nproc)"; } > "$log" 2>&1; then
  cat "$log" >&2
  echo "Building Orvane failed." >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$root/build/release/orvane" "$@"
