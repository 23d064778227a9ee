#!/usr/bin/env bash
# Runs the five propagation shapes on the reactive runtime (reactive_shapes, release build) and on
# the JavaScript peer (peer/shapes.mjs on Node with alien-signals), both pinned to the same cores,
# checks that the memo and effect run counts agree, and prints the ratio peer / ours per shape.
#
# Usage: bench/reactive_vs_peer.sh [cores] [build dir]     (defaults: 6,7 and build/release)
# Set up once: cmake --preset release && cmake --build build/release --target reactive_shapes
#              (cd bench/peer && npm ci)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=${1:-6,7}
build=${2:-$here/../build/release}
ours=$(taskset -c "$cores" "$build/bench/reactive_shapes")
peer=$(cd "$here/peer" && taskset -c "$cores" node shapes.mjs)
echo "ours (pinned to $cores):"
echo "$ours"
echo "alien-signals $(node -p "require('$here/peer/node_modules/alien-signals/package.json').version") on Node $(node --version):"
echo "$peer"
echo
awk '
  NR == FNR { if (FNR > 1) { ns[$1] = $2; memo[$1] = $3; eff[$1] = $4; alloc[$1] = $5 } next }
  FNR == 1 { printf "%-10s %14s %14s %8s %14s\n", "shape", "peer ns/write", "ours ns/write", "ratio", "allocs/write"; next }
  {
    if (!($1 in ns)) { print "missing shape " $1; bad = 1; next }
    if (memo[$1] != $3 || eff[$1] != $4) {
      printf "%s: run counts differ (ours %s memos %s effects, peer %s memos %s effects)\n", $1, memo[$1], eff[$1], $3, $4
      bad = 1
    }
    printf "%-10s %14.1f %14.1f %8.2f %14s\n", $1, $2, ns[$1], $2 / ns[$1], alloc[$1]
  }
  END { exit bad }
' <(echo "$ours") <(echo "$peer")
