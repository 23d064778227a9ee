#!/usr/bin/env python3
"""Writes src/tarnwick-sync.order: the functions of the release build that a sync with a server
runs (the first upload of bench/veskapp_sync_bench.cpp, one item and two items at a time, with
its transport on every thread), which src/tarnwick.order does not already name. The linker lays
them out together after the start-up's functions (see src/program.cmake), so that an exchange's
few hundred functions fill a few dozen pages of code instead of lying spread over the program.

Runs the benchmark under callgrind with a small upload (VESKAPP_SYNC_BENCH_ITEMS) and lists, in
address order, every function of the program that callgrind saw execute. Names that a later
build no longer has are ignored by the linker, so the list only needs refreshing when the sync's
code moves a lot.

Usage: bench/veskapp_sync_order.py [BENCHMARK]
(BENCHMARK defaults to build/release/bench/veskapp_sync_bench; needs valgrind, nm and lighttpd.)
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from veskapp_start_order import ROOT, executed_addresses, functions_at, write_order  # noqa: E402


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(ROOT, "build", "release", "bench",
                                           "veskapp_sync_bench"))
    home = tempfile.mkdtemp(prefix="veskapp-sync-order-")
    try:
        profile = os.path.join(home, "callgrind.out")
        env = dict(os.environ)
        env.update({"VESKAPP_SYNC_BENCH_ITEMS": "1000", "TMPDIR": home})
        command = ["valgrind", "--tool=callgrind", "--dump-instr=yes",
                   f"--callgrind-out-file={profile}", program,
                   "--benchmark_filter=BM_FirstUploadExchange"]
        ran = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, check=False)
        if ran.returncode != 0 or not os.path.exists(profile):
            sys.exit(f"the benchmark failed:\n{ran.stderr[-2000:]}")
        with open(os.path.join(ROOT, "src", "tarnwick.order")) as start:
            known = {line.strip() for line in start}
        names = [name for name in functions_at(program, executed_addresses(profile, program))
                 if name not in known]
        write_order(names, "tarnwick-sync.order")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
