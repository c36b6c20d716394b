#!/usr/bin/env bash
# Installs what is missing, builds Orvane in Release when the build is missing or stale, and
# starts the editor with the given arguments, from the caller's current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
bash "$root/tools/install_deps.sh"
if [ ! -x "$root/python_embedded/bin/python3" ]; then
  /usr/bin/python3 -m venv "$root/python_embedded"
fi
# The build's own output is shown only when it fails.
log=$(mktemp)
if ! { cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
         -DORVANE_BUILD_BENCH=OFF &&
       cmake --build "$root/build/release" --target orvane -j"$(nproc)"; } > "$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "Building Orvane failed." >&2
  exit 1
fi
rm -f "$log"
exec "$root/build/release/orvane" "$@"
