// The seven propagation shapes of reactive_shapes.cpp on alien-signals: same graphs, same writes,
// same columns (ns per write as the best of several timed batches after a warm-up of at least
// kWarmWrites writes and kWarmTimeNs, at least kTimedWrites writes timed in all so that V8 has
// optimised the code; memo and effect runs per write). Allocations are not counted here ("-").
//
// Usage: node shapes.mjs [shape ...]
import { signal, computed, effect } from 'alien-signals';

const kRepetitions = 9;
const kWarmWrites = 50000;
const kTimedWrites = 50000;
// As in reactive_shapes.cpp: the warm-up also lasts at least kWarmTimeNs, in blocks of
// kWarmBlock writes. V8 reaches its optimised code for a shape only some time after the first
// writes (its compiler works beside the program, slower on a busy machine), so a warm-up counted
// in writes alone can leave the first timed batches running code it has not finished optimising.
const kWarmTimeNs = 500_000_000n;
const kWarmBlock = 1000;

// Runs `count` writes numbered from `next` on and returns the number after them. Every write goes
// through this one function, warm-up and timed batches alike, so that V8 has optimised it as a
// whole (the shape's write inlined) before the timing starts: writes run in loops of measure()
// itself would be timed in code compiled on the fly for each loop (on-stack replacement), which V8
// throws away again as the loop ends.
function runWrites(write, next, count) {
  for (let i = 0; i < count; ++i) write(next + i);
  return next + count;
}

function measure(writes, counts, write) {
  const warm = Math.max(writes, kWarmWrites);
  writes = Math.max(writes, Math.ceil(kTimedWrites / kRepetitions));
  let next = runWrites(write, 1, warm);
  const warmStart = process.hrtime.bigint();
  while (process.hrtime.bigint() - warmStart < kWarmTimeNs) next = runWrites(write, next, kWarmBlock);
  let best = Infinity;
  for (let r = 0; r < kRepetitions; ++r) {
    const start = process.hrtime.bigint();
    next = runWrites(write, next, writes);
    const ns = Number(process.hrtime.bigint() - start);
    best = Math.min(best, ns / writes);
  }
  const memo = counts.memo, eff = counts.effect;
  runWrites(write, next, writes);
  return {
    ns: best,
    memo: (counts.memo - memo) / writes,
    effect: (counts.effect - eff) / writes,
  };
}

function deep() {
  const counts = { memo: 0, effect: 0 };
  const source = signal(0);
  let previous = computed(() => { ++counts.memo; return source() + 1; });
  for (let i = 1; i < 1000; ++i) {
    const p = previous;
    previous = computed(() => { ++counts.memo; return p() + 1; });
  }
  const last = previous;
  let sink = 0;
  effect(() => { ++counts.effect; sink += last(); });
  return measure(2000, counts, (v) => source(v));
}

function broad() {
  const counts = { memo: 0, effect: 0 };
  const source = signal(0);
  let sink = 0;
  for (let i = 0; i < 1000; ++i) {
    const memo = computed(() => { ++counts.memo; return source() + i; });
    effect(() => { ++counts.effect; sink += memo(); });
  }
  return measure(1000, counts, (v) => source(v));
}

function diamond() {
  const counts = { memo: 0, effect: 0 };
  const source = signal(0);
  const memos = [];
  for (let i = 0; i < 1000; ++i) {
    memos.push(computed(() => { ++counts.memo; return source() + i; }));
  }
  const sum = computed(() => {
    ++counts.memo;
    let total = 0;
    for (const memo of memos) total += memo();
    return total;
  });
  let sink = 0;
  effect(() => { ++counts.effect; sink += sum(); });
  return measure(2000, counts, (v) => source(v));
}

function fanIn() {
  const counts = { memo: 0, effect: 0 };
  const signals = [];
  for (let i = 0; i < 1000; ++i) signals.push(signal(0));
  const sum = computed(() => {
    ++counts.memo;
    let total = 0;
    for (const s of signals) total += s();
    return total;
  });
  let sink = 0;
  effect(() => { ++counts.effect; sink += sum(); });
  return measure(5000, counts, (v) => signals[v % 1000](v));
}

function avoidable() {
  const counts = { memo: 0, effect: 0 };
  const source = signal(0);
  const zero = computed(() => { ++counts.memo; return source() & 0; });
  let previous = zero;
  for (let i = 0; i < 100; ++i) {
    const p = previous;
    previous = computed(() => { ++counts.memo; return p() + 1; });
  }
  const last = previous;
  let sink = 0;
  effect(() => { ++counts.effect; sink += last(); });
  return measure(200000, counts, (v) => source(v));
}

function switching() {
  const counts = { memo: 0, effect: 0 };
  const choice = signal(0);
  const sources = [];
  for (let i = 0; i < 4; ++i) sources.push(signal(i * 1000000));
  const chosen = computed(() => { ++counts.memo; return sources[choice()](); });
  let sink = 0;
  effect(() => { ++counts.effect; sink += chosen(); });
  return measure(50000, counts, (v) => {
    const current = choice();
    switch (v % 4) {
      case 0: choice((current + 1) % 4); break;
      case 1: sources[current](v); break;
      case 2: sources[(current + 2) % 4](v); break;
      default: sources[(current + 3) % 4](v);
    }
  });
}

function varying() {
  const counts = { memo: 0, effect: 0 };
  const count = signal(50);
  const sources = [];
  for (let i = 0; i < 100; ++i) sources.push(signal(i));
  const sum = computed(() => {
    ++counts.memo;
    let total = 0;
    const n = count();
    for (let i = 0; i < n; ++i) total += sources[i]();
    return total;
  });
  let sink = 0;
  effect(() => { ++counts.effect; sink += sum(); });
  return measure(20000, counts, (v) => {
    if (v % 2 === 0) count((v * 37) % 100 + 1);
    else sources[v % 100](v);
  });
}

const shapes = [
  ['deep', deep], ['broad', broad], ['diamond', diamond], ['fan-in', fanIn], ['avoidable', avoidable],
  ['switching', switching], ['varying', varying],
];
const wanted = process.argv.slice(2);
const pad = (s, n) => String(s).padStart(n);
console.log(`${'shape'.padEnd(10)} ${pad('ns_per_write', 14)} ${pad('memo_runs', 12)} ${pad('effect_runs', 12)} ${pad('allocations', 12)}`);
for (const [name, run] of shapes) {
  if (wanted.length && !wanted.includes(name)) continue;
  const r = run();
  console.log(`${name.padEnd(10)} ${pad(r.ns.toFixed(1), 14)} ${pad(r.memo.toFixed(1), 12)} ${pad(r.effect.toFixed(1), 12)} ${pad('-', 12)}`);
}
