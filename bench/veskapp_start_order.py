#!/usr/bin/env python3
"""Writes src/tarnwick.order: the functions of the release tarnwick that run from spawn to its
first frame, for the linker to lay out together (see src/program.cmake).

Runs the program under callgrind on a display (scripts/with-display) with the data folder given
(an XDG_DATA_HOME holding app.tarnwick.Tarnwick/tarnwick-v1.sqlite, such as a planner of 10,000
tasks), stops it at its first frame (VESK_FIRST_FRAME_FD), and lists, in address order, every
function of the program that callgrind saw execute. Names that a later build no longer has are
ignored by the linker, so the list only needs refreshing when start-up code moves a lot.

Usage: scripts/with-display bench/veskapp_start_order.py DATA_FOLDER [PROGRAM]
(PROGRAM defaults to build/release/src/tarnwick; needs valgrind and nm.)
"""

import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def executed_addresses(profile, program):
    """Instruction addresses of `program` in a callgrind profile written with --dump-instr=yes."""
    names = {}
    current = None
    last = 0
    addresses = set()
    object_line = re.compile(r"^c?ob=\((\d+)\)(?: (.*))?$")
    program = os.path.realpath(program)
    with open(profile, errors="replace") as lines:
        for line in lines:
            if line[:1] in "0123456789+-*":
                token = line.split(None, 1)[0]
                if token.startswith("0x"):
                    last = int(token, 16)
                elif token[0] in "+-":
                    step = token[1:]
                    step = int(step, 16) if step.startswith("0x") else int(step)
                    last += step if token[0] == "+" else -step
                if current == program:
                    addresses.add(last)
                continue
            match = object_line.match(line.strip())
            if match:
                number, name = match.groups()
                if name:
                    names[number] = os.path.realpath(name)
                if line.startswith("ob="):
                    current = names.get(number)
    return addresses


def functions_at(program, addresses):
    """The program's function symbols that hold any of the addresses, in address order."""
    listing = subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True,
                             text=True, check=True).stdout
    symbols = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            symbols.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    symbols.sort()
    starts = [start for start, _, _ in symbols]
    found = {}
    for address in sorted(addresses):
        index = bisect.bisect_right(starts, address) - 1
        if index >= 0:
            start, size, name = symbols[index]
            if start <= address < start + max(size, 1):
                found.setdefault(name, start)
    return [name for name, _ in sorted(found.items(), key=lambda item: item[1])]


def write_order(names, file_name):
    """Writes the function names, one a line, to src/FILE_NAME and says how many."""
    target = os.path.join(ROOT, "src", file_name)
    with open(target, "w") as out:
        out.writelines(name + "\n" for name in names)
    print(f"{len(names)} functions written to {target}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    data = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                              os.path.join(ROOT, "build", "release", "src", "tarnwick"))
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run through scripts/with-display")
    home = tempfile.mkdtemp(prefix="veskapp-start-order-")
    try:
        shutil.copytree(data, os.path.join(home, "data"))
        profile = os.path.join(home, "callgrind.out")
        env = dict(os.environ)
        env.update({
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            # The publisher's feed cannot be reached.
            "https_proxy": "http://127.0.0.1:9", "http_proxy": "http://127.0.0.1:9",
            "HTTPS_PROXY": "http://127.0.0.1:9", "no_proxy": "", "NO_PROXY": "",
            "VESK_FIRST_FRAME_FD": "3",
        })
        read_end, write_end = os.pipe()
        command = ["valgrind", "--tool=callgrind", "--dump-instr=yes",
                   f"--callgrind-out-file={profile}", program]
        pid = os.fork()
        if pid == 0:
            os.dup2(write_end, 3)
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            os.execvpe(command[0], command, env)
        os.close(write_end)
        line = b""
        while b"\n" not in line:
            got = os.read(read_end, 128)
            if not got:
                break
            line += got
        if b"\n" not in line:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.exit("the program ended before its first frame")
        subprocess.run(["callgrind_control", "-d", str(pid)], stdout=subprocess.DEVNULL,
                       check=False)
        dumped = profile + ".1"
        for _ in range(600):
            if os.path.exists(dumped) and os.path.getsize(dumped) > 0:
                break
            time.sleep(0.1)
        time.sleep(2)  # the dump is written in one go; let it finish
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        write_order(functions_at(program, executed_addresses(dumped, program)), "tarnwick.order")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
