#!/usr/bin/env bash
# Installs what is missing, builds Release and starts VqNotes on the default library.
#   ./run.sh               start under the current display
#   ./run.sh --offscreen   start without a display (QT_QPA_PLATFORM=offscreen)
# Any other argument is handed to VqNotes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

offscreen=0
args=()
for a in "$@"; do
    if [ "$a" = "--offscreen" ]; then offscreen=1; else args+=("$a"); fi
done

scripts/install-deps.sh
source scripts/build-env.sh
cmake --preset release >/dev/null
cmake --build --preset release

if [ $offscreen -eq 1 ]; then
    export QT_QPA_PLATFORM=offscreen
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
    echo "Start under a display, or run './run.sh --offscreen' to start without one." >&2
    exit 1
fi
exec build/release/src/app/VqNotes "${args[@]}"
