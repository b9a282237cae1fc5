#!/usr/bin/env bash
# Start-up with the secondary windows made on first use (the program's way) against the same
# start with every window made at start-up (VQ_EAGER_WINDOWS=1), in one run of this script on
# one generated library: `VqNotes -Hide --quit-when-ready` and the same without "-Hide", each
# timed by /usr/bin/time -v (wall time, processor time, peak memory), best of --runs, then the
# ratios lazy/eager.
# The eager runs' trace also gives the time each window takes to be made, which is what its
# first opening costs in the lazy program.
#   bench/ui/startup_windows.sh [--notes N] [--runs R] [--profile DIR]
# The programs come from the build of $VQ_PRESET (default: relwithtests). With --profile the
# private profile lives in DIR and is kept: a library already there is used as it is, so a large
# one is generated and indexed once for several runs (and for other measurements).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

notes=100000
runs=3
profile=""
while [ $# -gt 0 ]; do
    case "$1" in
        --notes) notes="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --profile) profile="$2"; shift 2 ;;
        *) echo "usage: bench/ui/startup_windows.sh [--notes N] [--runs R] [--profile DIR]" >&2; exit 2 ;;
    esac
done

source scripts/build-env.sh
preset="${VQ_PRESET:-relwithtests}"
build="build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target VqNotes vqnotes-cli

# A private profile: the library, its configuration and the run-time folder stay in here.
if [ -n "$profile" ]; then
    mkdir -p "$profile"
    work="$(cd "$profile" && pwd)"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "$profile" ] || [ ! -e "$work/home/.generated" ]; then
    "$build/src/app/vqnotes-cli" gen --notes "$notes" >/dev/null
    touch "$work/home/.generated"
fi
# A first start settles the library (its start-up index work) so every timed run is alike.
"$build/src/app/VqNotes" -Hide --quit-when-idle >/dev/null 2>&1

# One start: "<wall seconds> <peak KiB> <processor seconds>". On a busy machine the processor
# time (user + system) compares better than the wall time.
measure() {
    local eager="$1"; shift
    VQ_EAGER_WINDOWS="$eager" /usr/bin/time -v "$build/src/app/VqNotes" "$@" --quit-when-ready \
        >/dev/null 2>"$work/time.txt"
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
                     for (i = 1; i <= n; i++) s = s * 60 + p[i]; wall = s }
                /User time/ { cpu += $2 } /System time/ { cpu += $2 }
                /Maximum resident set size/ { rss = $2 }
                END { printf "%.3f %d %.3f\n", wall, rss, cpu }' "$work/time.txt"
}

best() { sort -n | head -1; }

printf "%-10s %8s %8s %8s %10s %10s %8s %10s %10s\n" "start" "lazy s" "eager s" "ratio" \
    "lazy cpu" "eager cpu" "ratio" "lazy MiB" "eager MiB"
for mode in hidden shown; do
    args=()
    [ "$mode" = hidden ] && args=(-Hide)
    lazy=""; eager=""
    # Interleaved, so a change of the machine's load touches both alike.
    for _ in $(seq "$runs"); do
        lazy+="$(measure 0 "${args[@]}")"$'\n'
        eager+="$(measure 1 "${args[@]}")"$'\n'
    done
    lw=$(printf "%s" "$lazy" | awk '{print $1}' | best)
    ew=$(printf "%s" "$eager" | awk '{print $1}' | best)
    lc=$(printf "%s" "$lazy" | awk '{print $3}' | best)
    ec=$(printf "%s" "$eager" | awk '{print $3}' | best)
    lm=$(printf "%s" "$lazy" | awk '{print $2}' | sort -n | tail -1)
    em=$(printf "%s" "$eager" | awk '{print $2}' | sort -n | tail -1)
    awk -v m="$mode" -v lw="$lw" -v ew="$ew" -v lc="$lc" -v ec="$ec" -v lm="$lm" -v em="$em" 'BEGIN {
        printf "%-10s %8.3f %8.3f %8.3f %10.3f %10.3f %8.3f %10.1f %10.1f\n", m, lw, ew, lw / ew,
               lc, ec, lc / ec, lm / 1024, em / 1024 }'
done

# Each window's making, from the eager start's trace: the time since the step before it.
echo
echo "first opening of each window (ms, from VQ_TRACE_STARTUP=1 VQ_EAGER_WINDOWS=1):"
VQ_EAGER_WINDOWS=1 VQ_TRACE_STARTUP=1 "$build/src/app/VqNotes" -Hide --quit-when-ready 2>&1 >/dev/null |
    awk '{ t = $1; $1 = ""; $2 = ""; sub(/^ +/, "") }
         /^make / { printf "  %-20s %6d\n", substr($0, 6), t - prev }
         { prev = t }'
