#!/usr/bin/env bash
# Runs the seven propagation shapes on the reactive runtime (reactive_shapes, release build) and on
# the JavaScript peer (peer/shapes.mjs on Node with alien-signals), both pinned to the same cores,
# checks that the memo and effect run counts agree, and prints per shape the ratio ours / peer.
#
# Each shape runs in a process of its own (what one shape leaves behind, such as freed memory to
# be reused, does not weigh on the next), ROUNDS times per side (default 5), the two sides of a
# shape right after each other and first in turn. A shared machine's cores change speed from one
# minute to the next, and both sides with them (by up to 2x), so the ratio is taken within each
# round, from two runs made a moment apart, and the median over the rounds is the figure; the
# best time of each side and the ratio of the two bests are printed beside it. Both sides are
# treated alike.
#
# Usage: [ROUNDS=n] bench/reactive_vs_peer.sh [cores] [build dir]   (defaults: 6,7, build/release)
# Set up once: cmake --preset release && cmake --build build/release --target reactive_shapes
#              (cd bench/peer && npm ci)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=${1:-6,7}
build=${2:-$here/../build/release}
rounds=${ROUNDS:-5}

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
ratios=""  # shape and ours / peer, one line per round and shape
run_ours() { taskset -c "$cores" "$build/bench/reactive_shapes" "$1"; }
run_peer() { (cd "$here/peer" && taskset -c "$cores" node shapes.mjs "$1"); }
ns_of() { awk -v shape="$1" '$1 == shape { print $2 }'; }
for ((round = 0; round < rounds; ++round)); do
  for shape in "${shapes[@]}"; do
    if ((round % 2 == 0)); then
      ours=$(run_ours "$shape")
      peer=$(run_peer "$shape")
    else
      peer=$(run_peer "$shape")
      ours=$(run_ours "$shape")
    fi
    ours_runs+=$ours$'\n'
    peer_runs+=$peer$'\n'
    ratios+="$shape $(ns_of "$shape" <<<"$ours") $(ns_of "$shape" <<<"$peer")"$'\n'
  done
done
ours=$(best <<<"$ours_runs")
peer=$(best <<<"$peer_runs")
echo "ours (pinned to $cores, best of $rounds runs; load $(cut -d' ' -f1 /proc/loadavg)):"
table "$ours"
echo "alien-signals $(node -p "require('$here/peer/node_modules/alien-signals/package.json').version") on Node $(node --version) (best of $rounds runs):"
table "$peer"
echo
# Per shape: the median over the rounds of ours / peer within a round, its lowest and highest,
# and the ratio of the two sides' best times.
awk '
  FILENAME == ARGV[1] { if (FNR > 1) { ns[$1] = $2; memo[$1] = $3; eff[$1] = $4; alloc[$1] = $5 } next }
  FILENAME == ARGV[2] {
    if (FNR == 1) next
    if (!($1 in ns)) { print "missing shape " $1; bad = 1; next }
    if (memo[$1] != $3 || eff[$1] != $4) {
      printf "%s: run counts differ (ours %s memos %s effects, peer %s memos %s effects)\n", $1, memo[$1], eff[$1], $3, $4
      bad = 1
    }
    order[++n] = $1; peer[$1] = $2
    next
  }
  NF == 3 { r[$1, ++count[$1]] = $2 / $3 }
  END {
    printf "%-10s %14s %14s %10s %16s %10s %14s\n", "shape", "ours ns/write", "peer ns/write", "ratio", "(rounds: low-high)", "best/best", "allocs/write"
    for (i = 1; i <= n; ++i) {
      s = order[i]; c = count[s]
      for (a = 1; a <= c; ++a) v[a] = r[s, a]
      for (a = 2; a <= c; ++a) for (b = a; b > 1 && v[b] < v[b - 1]; --b) { t = v[b]; v[b] = v[b - 1]; v[b - 1] = t }
      median = c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
      printf "%-10s %14.1f %14.1f %10.3f %16s %10.3f %14s\n", s, ns[s], peer[s], median, sprintf("%.3f-%.3f", v[1], v[c]), ns[s] / peer[s], alloc[s]
    }
    exit bad
  }
' <(echo "$ours") <(echo "$peer") <(printf '%s' "$ratios")
