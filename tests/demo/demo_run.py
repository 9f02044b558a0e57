#!/usr/bin/env python3
"""Runs the demo project through korvald and the POV-Ray adapter.

Default: the first second of every scene at R0 (40 frames). Every picture
must be a plain 160 x 120 24-bit TGA of exactly 57618 bytes, the run must end
with status 0, and a second run must start no renderer.

--kill: the same run, with korvald killed at random moments (SIGKILL, SIGINT,
SIGTERM) and started again until it ends with status 0. Then every picture
must equal the one of an uninterrupted run byte for byte, every variable file
must keep the bytes behind its head, and no work file may be left. Takes a
few minutes.

--jobs N is passed on to korvald (--jobs=N) in every run.

--farm renders through a Slurm cluster (--farm=slurm): SLURM_CONF must name
one (scripts/slurm-local.sh start); without it the check is skipped with
status 77.

The scenes are the program's own: korvald --status=json names them.

    python3 tests/demo/demo_run.py [--build build] [--kill] [--seed N] [--jobs N] [--farm]
"""
import argparse
import filecmp
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VARIABLE_FILES = ["nature.inc", "human.inc", "ground.inc", "ZAVE.inc",
                  "DAY1_.POV", "STRUC.POV", "ZAVIE.POV", "HUMAN.POV"]
HEAD_END = b"==== end of the reserved head ===="
OPTIONS = ["R0", "E1"]
JOBS = []  # --jobs=N and --farm=slurm when asked for
FRAMES_PER_SCENE = 5  # the first second at R0
SCENES = []  # filled from the program


def scene_names(build):
    """The catalogue's short names, in order, as the program reports them."""
    with tempfile.TemporaryDirectory(prefix="korvald-status-") as root:
        report = subprocess.run([os.path.join(build, "korvald"), "--status=json"],
                                env=dict(os.environ, KORVALD_ROOT=root),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    try:
        return [scene["scene"] for scene in json.loads(report.stdout)["scenes"]]
    except (ValueError, KeyError, TypeError) as error:
        fail(f"korvald --status=json gave no scene list ({error}):\n"
             f"{report.stdout[:2000]!r}\n{report.stderr[:2000]!r}")


def lay_out(root, adapter):
    qtx = os.path.join(root, "BASE", "QTX")
    os.makedirs(qtx)
    for name in os.listdir(os.path.join(REPO, "demo")):
        if name.upper().endswith((".POV", ".INC")):
            shutil.copy(os.path.join(REPO, "demo", name), qtx)
    for scene in SCENES:
        os.makedirs(os.path.join(root, "BASE0160", scene))
    os.makedirs(os.path.join(root, "ART", "POV"))
    os.symlink(adapter, os.path.join(root, "ART", "POV", "POVRAY.EXE"))


def korvald(build, root, console=subprocess.PIPE):
    env = dict(os.environ, KORVALD_ROOT=root)
    return subprocess.Popen([os.path.join(build, "korvald")] + OPTIONS + JOBS, env=env,
                            stdin=subprocess.DEVNULL, stdout=console,
                            stderr=subprocess.STDOUT, start_new_session=True)


def pictures(root):
    found = {}
    for scene in SCENES:
        folder = os.path.join(root, "BASE0160", scene)
        for name in sorted(os.listdir(folder)):
            found[os.path.join(scene, name)] = os.path.join(folder, name)
    return found


def check_picture(path):
    with open(path, "rb") as picture:
        data = picture.read()
    if len(data) != 57618:
        return f"{len(data)} bytes, not 57618"
    id_length, colour_map, kind = data[0], data[1], data[2]
    width, height, depth = struct.unpack("<HHB", data[12:17])
    if (id_length, colour_map, kind, width, height, depth) != (0, 0, 2, 160, 120, 24):
        return "not a plain uncompressed 160 x 120 24-bit TGA"
    return None


def tails(root):
    """The bytes behind every variable file's reserved head."""
    qtx = os.path.join(root, "BASE", "QTX")
    result = {}
    for name in VARIABLE_FILES:
        with open(os.path.join(qtx, name), "rb") as file:
            data = file.read()
        result[name] = data[data.index(HEAD_END):] if HEAD_END in data else data[3500:]
    return result


def run_once(build, root):
    process = korvald(build, root)
    output, _ = process.communicate(timeout=600)
    return process.returncode, output.decode(errors="replace")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def plain_run(build, adapter):
    with tempfile.TemporaryDirectory(prefix="korvald demo ") as root:  # a blank in the path
        lay_out(root, adapter)
        status, output = run_once(build, root)
        if status != 0:
            fail(f"the run ended with status {status}:\n{output[-3000:]}")
        found = pictures(root)
        frames = FRAMES_PER_SCENE * len(SCENES)
        if len(found) != frames:
            fail(f"{len(found)} pictures, not {frames}: {sorted(found)}")
        for name, path in found.items():
            problem = check_picture(path)
            if problem:
                fail(f"{name}: {problem}")
        # A renderer that fails if started: the second run must not need it.
        os.remove(os.path.join(root, "ART", "POV", "POVRAY.EXE"))
        os.symlink("/bin/false", os.path.join(root, "ART", "POV", "POVRAY.EXE"))
        status, output = run_once(build, root)
        if status != 0 or output.count("is Okay as TGA file") != frames:
            fail(f"the second run rendered again (status {status}):\n{output[-2000:]}")
    print(f"ok: {frames} frames of all {len(SCENES)} scenes rendered, checked, and found complete again")


def kill_run(build, adapter, seed):
    randomness = random.Random(seed)
    with tempfile.TemporaryDirectory(prefix="korvald-kill-") as base:
        reference = os.path.join(base, "reference")
        lay_out(reference, adapter)
        status, output = run_once(build, reference)
        if status != 0:
            fail(f"the uninterrupted run ended with status {status}:\n{output[-3000:]}")
        root = os.path.join(base, "killed")
        lay_out(root, adapter)
        tails_before = tails(root)
        kills = 0
        console_path = os.path.join(base, "console.txt")
        for attempt in range(200):
            with open(console_path, "wb") as console:
                process = korvald(build, root, console)
            try:
                process.wait(timeout=randomness.uniform(0.05, 3.0))
                if process.returncode == 0:
                    break
                with open(console_path, "rb") as console:
                    output = console.read().decode(errors="replace")
                fail(f"a resumed run ended with status {process.returncode}:\n{output[-4000:]}")
            except subprocess.TimeoutExpired:
                process.send_signal(randomness.choice([signal.SIGKILL, signal.SIGINT, signal.SIGTERM]))
                process.wait()
                kills += 1
                time.sleep(0.3)  # the adapter cancels its render when korvald dies
        else:
            fail("the run never finished")
        print(f"{kills} kills before the run finished")
        expected, found = pictures(reference), pictures(root)
        if sorted(expected) != sorted(found):
            fail(f"pictures differ: {sorted(set(expected) ^ set(found))}")
        for name in expected:
            if not filecmp.cmp(expected[name], found[name], shallow=False):
                fail(f"{name} differs from the uninterrupted run's")
        if tails(root) != tails_before:
            fail("a variable file lost bytes behind its head")
        for folder, _, names in os.walk(root):
            for name in names:
                if ".part" in name or name.endswith(".pov-state"):
                    fail(f"work file left: {os.path.join(folder, name)}")
    print(f"ok: killed {kills} times, every picture equals the uninterrupted run's")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--kill", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, help="frames korvald renders at once")
    parser.add_argument("--farm", action="store_true", help="render through a Slurm cluster")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.jobs is not None:
        JOBS.append(f"--jobs={args.jobs}")
    if args.farm:
        if not os.environ.get("SLURM_CONF"):
            print("skipped: SLURM_CONF is not set (scripts/slurm-local.sh start)")
            sys.exit(77)
        JOBS.append("--farm=slurm")
    SCENES.extend(scene_names(build))
    adapter = os.path.join(build, "korvald-povray")
    if args.kill:
        kill_run(build, adapter, args.seed)
    else:
        plain_run(build, adapter)


if __name__ == "__main__":
    main()
