#!/usr/bin/env bash
# Screenshots of the program for looking at: makes a library of N generated notes (default 200)
# and walks the tour of vq-shots (tests/ui/shots) under Xvfb on a 1366x768 screen, once at scale
# 1 and once with QT_SCALE_FACTOR=2, one PNG a step:
#   OUTDIR/scale1/010-main-window.png ... OUTDIR/scale2/010-main-window.png ...
#   scripts/screenshots.sh [--notes N] OUTDIR
# The programs come from the build of $VQ_PRESET (default: debug, as test.sh builds them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

notes=200
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --notes) [ $# -ge 2 ] || { echo "--notes needs a number" >&2; exit 2; }; notes="$2"; shift 2 ;;
        -*) echo "usage: scripts/screenshots.sh [--notes N] OUTDIR" >&2; exit 2 ;;
        *) out="$1"; shift ;;
    esac
done
[ -n "$out" ] || { echo "usage: scripts/screenshots.sh [--notes N] OUTDIR" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"

scripts/install-deps.sh
source scripts/build-env.sh
preset="${VQ_PRESET:-debug}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target vq-shots vqnotes-cli
build="build/$preset"

# A private profile: the library, its configuration and the run-time folder stay in here.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

"$build/src/app/vqnotes-cli" --base "$work/library" gen --notes "$notes"
for scale in 1 2; do
    mkdir -p "$out/scale$scale"
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1366x768x24" \
        "$build/tests/ui/vq-shots" --base "$work/library" --out "$out/scale$scale"
done
