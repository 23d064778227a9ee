#!/usr/bin/env bash
# Runs the seven propagation shapes on the reactive runtime (reactive_shapes, release build) and on
# the JavaScript peer (peer/shapes.mjs on Node with alien-signals), both pinned to the same cores,
# checks that the memo and effect run counts agree, and prints the ratio peer / ours per shape.
#
# Each shape runs in a process of its own (what one shape leaves behind, such as freed memory to
# be reused, does not weigh on the next), ROUNDS times per side (default 3), the two sides taking
# turns, and each side keeps its best time per shape: a shared machine's cores change speed from
# one minute to the next, and one process may land on a slow one. Both sides are treated alike.
#
# Usage: [ROUNDS=n] bench/reactive_vs_peer.sh [cores] [build dir]   (defaults: 6,7, build/release)
# Set up once: cmake --preset release && cmake --build build/release --target reactive_shapes
#              (cd bench/peer && npm ci)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=${1:-6,7}
build=${2:-$here/../build/release}
rounds=${ROUNDS:-3}

# The best time per shape over runs (one table per run, header first); the run counts must be the
# same in every run.
best() {
  awk '
    NF == 0 || $1 == "shape" { next }
    {
      if (!($1 in ns)) { order[++n] = $1; ns[$1] = $2; memo[$1] = $3; eff[$1] = $4; alloc[$1] = $5; next }
      if (memo[$1] != $3 || eff[$1] != $4) { print "run counts differ between runs of " $1 > "/dev/stderr"; exit 1 }
      if ($2 < ns[$1]) ns[$1] = $2
      if ($5 > alloc[$1]) alloc[$1] = $5
    }
    END {
      print "shape ns_per_write memo_runs effect_runs allocations"
      for (i = 1; i <= n; ++i) print order[i], ns[order[i]], memo[order[i]], eff[order[i]], alloc[order[i]]
    }
  '
}

# Prints a table from best() in aligned columns.
table() {
  awk '{ printf "%-10s %14s %12s %12s %12s\n", $1, $2, $3, $4, $5 }' <<<"$1"
}

shapes=(deep broad diamond fan-in avoidable switching varying)
ours_runs=""
peer_runs=""
for ((round = 0; round < rounds; ++round)); do
  for shape in "${shapes[@]}"; do
    ours_runs+=$(taskset -c "$cores" "$build/bench/reactive_shapes" "$shape")$'\n'
    peer_runs+=$(cd "$here/peer" && taskset -c "$cores" node shapes.mjs "$shape")$'\n'
  done
done
ours=$(best <<<"$ours_runs")
peer=$(best <<<"$peer_runs")
echo "ours (pinned to $cores, best of $rounds runs):"
table "$ours"
echo "alien-signals $(node -p "require('$here/peer/node_modules/alien-signals/package.json').version") on Node $(node --version) (best of $rounds runs):"
table "$peer"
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
