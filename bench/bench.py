#!/usr/bin/env python3
"""Measures what KORVALD costs on top of the work it manages.

  1. resume check: a root whose 4800 pictures at R2 are all complete, against
     a plain loop that stats the same files;
  2. per-frame overhead: STRUC at R1 with a renderer that only writes its
     picture, against a loop that starts that renderer as often;
  3. real rendering: the demo at R0 over its first second of every scene,
     against the sum of the renderer's own wall times;
  4. frames side by side: the demo at R0 over the first 4 seconds of every
     scene with --jobs=auto against --jobs=1, how the speed-up grows with N,
     and korvald's own CPU time per frame with snapshots;
  5. a Slurm cluster: the demo at R0 over the first 6 seconds of every scene
     with --farm=slurm against --jobs=auto on the same machine (the private
     cluster of scripts/slurm-local.sh, SLURM_CONF exported), and the time
     from korvald's start to its first array task running.
  6. --jobs=auto against fixed numbers, with POV-Ray: the whole demo at R0
     against --jobs=8, 16, 32 and 64, and six frames of STRUC at R3 against
     --jobs=1, 2 and 4, the settings taking turns within each round; the
     frames in flight sampled; and at R3 how long a key takes to stop the
     run against how long a frame takes;
  7. the render record: korvald's CPU per rendered frame with the record
     against the same run that cannot keep one, --status over the R2 root
     with a record against without, and --status --verify against cat
     reading the same pictures.

Every figure is a ratio taken within one run, over several repetitions:
median, with min and max. Run from the repository after building:
  cmake -S . -B build && cmake --build build -j2 && bench/bench.py
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KORVALD_BUILD", os.path.join(REPO, "build"))
KORVALD = os.path.join(BUILD, "korvald")
ADAPTER = os.path.join(BUILD, "korvald-povray")
BENCH = os.path.join(BUILD, "bench")



def catalogue():
    """(short name, end second) in catalogue order, as the program lists them."""
    import json
    with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
        report = subprocess.run([KORVALD, "--status=json"], env=dict(os.environ, KORVALD_ROOT=root),
                                stdout=subprocess.PIPE, check=False).stdout
    return [(scene["scene"], int(scene["end"])) for scene in json.loads(report)["scenes"]]


SCENES = catalogue() if os.path.exists(KORVALD) else []
VARIABLE_FILES = ["nature.inc", "human.inc", "ground.inc", "ZAVE.inc", "HUMAN.POV"]


def timed(command, env=None, stdin=None, stdout=None):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdin=stdin or subprocess.DEVNULL,
                            stdout=stdout or subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.decode()[-400:]}")
    return took


def summary(values, unit="", digits=3):
    values = sorted(values)
    fmt = f"{{:.{digits}f}}{unit}"
    return (f"median {fmt.format(statistics.median(values))} "
            f"(min {fmt.format(values[0])}, max {fmt.format(values[-1])})")


def environment(root, **extra):
    env = dict(os.environ, KORVALD_ROOT=root)
    env.pop("POVRAYOPT", None)
    env.update(extra)
    return env


def project(root, renderer):
    qtx = os.path.join(root, "BASE", "QTX")
    os.makedirs(qtx, exist_ok=True)
    head = ("// reserved for the frame's values\r\n" * 80).encode()
    for name, _ in SCENES:
        with open(os.path.join(qtx, name + ".POV"), "wb") as source:
            source.write(head)
    for name in VARIABLE_FILES:
        with open(os.path.join(qtx, name), "wb") as include:
            include.write(head)
    os.makedirs(os.path.join(root, "ART", "POV"), exist_ok=True)
    os.symlink(renderer, os.path.join(root, "ART", "POV", "POVRAY.EXE"))


def resume_check(repetitions):
    print("1. Resume check: every picture complete at R2 (768 x 576, 25 frames/s)")
    fps, size = 25, 768 * 576 * 3 + 18
    with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
        project(root, "/bin/false")  # fails if it is ever started
        paths = lay_pictures(root, "BASE0768", fps, size)
        listing = os.path.join(root, "pictures.txt")
        with open(listing, "w") as out:
            out.write("\n".join(paths) + "\n")
        console = os.path.join(root, "console.txt")
        env = environment(root)

        subsets = [("EARTH, 4 s", ["SEARTH", "E4"], 100),
                   ("DAY1_", ["SDAY1_"], 500),
                   ("whole catalogue", [], 4800)]
        ratios, per_frame = [], {label: [] for label, _, _ in subsets}
        for _ in range(repetitions):
            with open(console, "wb") as out:
                for label, options, frames in subsets:
                    took = timed([KORVALD, "R2"] + options, env=env, stdout=out)
                    per_frame[label].append(took / frames * 1e6)
                whole = per_frame["whole catalogue"][-1] * 4800 / 1e6
            with open(listing) as names:
                floor = timed([os.path.join(BENCH, "bench_stat_floor"), str(size)], stdin=names)
            ratios.append(whole / floor)
        with open(console, "rb") as out:
            okay = out.read().count(b"is Okay as TGA file")
        if okay != 5400:
            sys.exit(f"expected 100 + 500 + 4800 pictures reported Okay, got {okay}")
        print(f"   korvald / stat loop over the same 4800 files: {summary(ratios, 'x', 2)}")
        for label, _, frames in subsets:
            print(f"   per frame, {label} ({frames} frames): {summary(per_frame[label], ' us', 1)}")
        # The start of the program is paid once; what each further frame adds:
        marginal = [(whole * 4800 - small * 100) / 4700 for small, whole in
                    zip(per_frame["EARTH, 4 s"], per_frame["whole catalogue"])]
        print(f"   each frame beyond the first 100: {summary(marginal, ' us', 1)}")
        return statistics.median(ratios)


def per_frame_overhead(repetitions):
    print("2. Per-frame overhead: STRUC at R1 (450 frames), renderer only writes its picture")
    frames = 450
    writer = os.path.join(BENCH, "bench_picture_writer")
    with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
        project(root, writer)
        folder = os.path.join(root, "BASE0240", "STRUC")
        os.makedirs(folder)
        env = environment(root)
        floor_env = environment(
            root, POVRAYOPT="+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ "
                            "+Lc:\\base\\qtx\\ +A0.45 +H180 +W240 +R2")
        ratios, added, cpu_ratios = [], [], []
        for _ in range(repetitions):
            shutil.rmtree(folder)
            os.makedirs(folder)
            # Every run records its 450 pictures (the first makes the record).
            run, run_cpu = run_measured([KORVALD, "R1", "SSTRUC"], env)
            if len(os.listdir(folder)) != frames:
                sys.exit("korvald did not make every STRUC frame")
            shutil.rmtree(folder)
            os.makedirs(folder)
            floor, floor_cpu = run_measured([os.path.join(BENCH, "bench_spawn_floor"), writer, "240",
                                             "STRUC", str(frames)], floor_env)
            ratios.append(run / floor)
            cpu_ratios.append(run_cpu / floor_cpu)
            added.append((run - floor) / frames * 1e6)
        print(f"   korvald / spawn-and-wait loop: {summary(ratios, 'x', 3)}")
        print(f"   the same in CPU time (with the renderer's): {summary(cpu_ratios, 'x', 3)}")
        print(f"   added per frame: {summary(added, ' us', 0)}")
        return statistics.median(ratios)


def real_rendering(repetitions):
    print("3. Real rendering: the demo at R0, first second of every scene, with POV-Ray")
    demo = os.path.join(REPO, "demo")
    if not (shutil.which("povray") and os.path.exists(ADAPTER) and os.path.isdir(demo)):
        print("   skipped: needs povray, build/korvald-povray and demo/")
        return None
    wrapper = os.path.join(BENCH, "bench_timing_wrapper")
    overheads = []
    for _ in range(repetitions):
        with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
            demo_root(root, wrapper)
            times = os.path.join(root, "render-times.txt")
            env = environment(root, KORVALD_TIMED_RENDERER=ADAPTER, KORVALD_RENDER_TIMES=times)
            run = timed([KORVALD, "R0", "E1"], env=env)
            with open(times) as log:
                renders = [float(line) for line in log if line.strip()]
            overheads.append((run - sum(renders)) / sum(renders) * 100)
    print(f"   frames per repetition: {len(renders)}")
    print(f"   korvald's time beyond the renderer's own: {summary(overheads, ' %', 2)}")
    return statistics.median(overheads)


def run_measured(command, env):
    """Wall seconds and CPU seconds (the program and every child it waited for)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    took = time.perf_counter() - start
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed ({status}): {errors[-400:]}")
    return took, usage.ru_utime + usage.ru_stime


def lay_pictures(root, preset_folder, fps, size, content=None):
    """Every picture of the catalogue in `root`/`preset_folder`, each of
    `size` bytes: sparse, or `content` written out. Returns their paths."""
    paths = []
    for name, end in SCENES:
        folder = os.path.join(root, preset_folder, name)
        os.makedirs(folder)
        for frame in range(end * fps):
            path = os.path.join(folder, "%s%03d.TGA" % (name, frame))
            with open(path, "wb") as picture:
                if content is None:
                    picture.truncate(size)  # sparse: only the size counts
                else:
                    picture.write(content)
            paths.append(path)
    return paths


def demo_root(root, renderer):
    shutil.copytree(os.path.join(REPO, "demo"), os.path.join(root, "BASE", "QTX"),
                    ignore=shutil.ignore_patterns("tools", "*.md", "*.sh", "*.py"))
    for name, _ in SCENES:
        os.makedirs(os.path.join(root, "BASE0160", name))
    os.makedirs(os.path.join(root, "ART", "POV"))
    os.symlink(renderer, os.path.join(root, "ART", "POV", "POVRAY.EXE"))


def side_by_side(repetitions):
    print("4. Frames side by side: the demo at R0, first 4 s of every scene, with POV-Ray")
    if not (shutil.which("povray") and os.path.exists(ADAPTER)):
        print("   skipped: needs povray and build/korvald-povray")
        return None

    def render(jobs):
        with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
            demo_root(root, ADAPTER)
            took, cpu = run_measured([KORVALD, "R0", "E4", f"--jobs={jobs}"], environment(root))
            frames = sum(len(files) for _, _, files in os.walk(os.path.join(root, "BASE0160")))
            return took, cpu, frames

    speedups, serial, parallel = [], [], []
    for _ in range(repetitions):
        one, _, frames = render(1)
        many, _, _ = render("auto")
        serial.append(one)
        parallel.append(many)
        speedups.append(one / many)
    print(f"   frames per run: {frames}")
    print(f"   --jobs=1: {summary(serial, ' s', 1)}; --jobs=auto: {summary(parallel, ' s', 1)}")
    print(f"   speed-up, --jobs=1 / --jobs=auto: {summary(speedups, 'x', 2)}")
    print("   speed-up by N (one run each, against the median --jobs=1):")
    for jobs in (1, 2, 4, 8, 16, 32):
        took, cpu, _ = render(jobs)
        print(f"     N={jobs:2d}: {took:6.1f} s, {statistics.median(serial) / took:5.2f}x, "
              f"CPU {cpu:5.1f} s ({cpu / took / (os.cpu_count() or 1) * 100:3.0f} % of the cores)")

    # korvald's own cost per frame with snapshots: a renderer that only
    # writes its picture, so that korvald's share is what is measured.
    writer = os.path.join(BENCH, "bench_picture_writer")
    cost = {1: [], 8: []}
    for _ in range(repetitions):
        for jobs in cost:
            with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
                project(root, writer)
                os.makedirs(os.path.join(root, "BASE0240", "STRUC"))
                _, cpu = run_measured([KORVALD, "R1", "SSTRUC", f"--jobs={jobs}"], environment(root))
                cost[jobs].append(cpu / 450 * 1e3)
    added = [b - a for a, b in zip(cost[1], cost[8])]
    print(f"   CPU per frame, korvald and a picture-writing renderer, STRUC at R1 (450 frames):")
    print(f"     --jobs=1: {summary(cost[1], ' ms', 2)}; --jobs=8: {summary(cost[8], ' ms', 2)}; "
          f"the snapshot adds {summary(added, ' ms', 2)}")
    return statistics.median(speedups)


def farm(repetitions, seconds):
    print(f"5. Slurm: the demo at R0, first {seconds} s of every scene, with POV-Ray, "
          "--farm=slurm against --jobs=auto")
    if not (shutil.which("povray") and os.path.exists(ADAPTER)):
        print("   skipped: needs povray and build/korvald-povray")
        return None
    if not (os.environ.get("SLURM_CONF") and shutil.which("sbatch")):
        print("   skipped: needs a cluster (scripts/slurm-local.sh start; export SLURM_CONF=...)")
        return None

    def render(option):
        """Wall seconds, frames, and seconds until the first task's log appeared."""
        with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
            demo_root(root, ADAPTER)
            logs = os.path.join(root, "LOG", "farm")
            start = time.perf_counter()
            process = subprocess.Popen([KORVALD, "R0", f"E{seconds}", option], env=environment(root),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            first = None
            # Slurm opens a task's log as the task starts.
            while process.poll() is None:
                if first is None and os.path.isdir(logs) and any(
                        name.endswith(".log") for name in os.listdir(logs)):
                    first = time.perf_counter() - start
                time.sleep(0.005)
            took = time.perf_counter() - start
            errors = process.stderr.read().decode(errors="replace")
            process.stderr.close()
            if process.returncode != 0:
                sys.exit(f"korvald {option} failed ({process.returncode}): {errors[-400:]}")
            frames = sum(len(files) for _, _, files in os.walk(os.path.join(root, "BASE0160")))
            return took, frames, first

    ratios, local, farmed, first_task = [], [], [], []
    for _ in range(repetitions):
        here, frames, _ = render("--jobs=auto")
        there, farm_frames, first = render("--farm=slurm")
        if farm_frames != frames:
            sys.exit(f"--farm=slurm made {farm_frames} pictures, --jobs=auto {frames}")
        local.append(frames / here)
        farmed.append(frames / there)
        ratios.append(here / there)
        if first is not None:
            first_task.append(first)
    chunk = os.environ.get("KORVALD_FARM_CHUNK", "auto")
    print(f"   frames per run: {frames}; {chunk} frames per array task")
    print(f"   --jobs=auto: {summary(local, ' frames/s', 1)}; "
          f"--farm=slurm: {summary(farmed, ' frames/s', 1)}")
    print(f"   --farm=slurm / --jobs=auto, frames per second: {summary(ratios, 'x', 2)}")
    if first_task:
        print(f"   start to the first task running: {summary(first_task, ' s', 2)}")
    return statistics.median(ratios)


def children(pid):
    """The processes korvald started that still run: its renderers."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as listing:
            return len(listing.read().split())
    except OSError:
        return 0


def run_sampled(command, env, key_after=None):
    """Wall seconds, the most frames in flight (sampled every 50 ms) and,
    with `key_after`, the seconds from a key pressed that long after the
    start to korvald's end. The key goes through a pipe on standard input."""
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=read_end, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    os.close(read_end)
    most, pressed = 0, None
    while process.poll() is None:
        most = max(most, children(process.pid))
        if key_after is not None and pressed is None and time.perf_counter() - start >= key_after:
            os.write(write_end, b"k")
            pressed = time.perf_counter()
        time.sleep(0.05)
    took = time.perf_counter() - start
    os.close(write_end)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    expected = 255 if key_after is not None else 0
    if process.returncode != expected:
        sys.exit(f"{command} ended with {process.returncode}: {errors[-400:]}")
    return took, most, (None if pressed is None else time.perf_counter() - pressed)


def adaptive(repetitions):
    print("6. --jobs=auto against fixed numbers, with POV-Ray (settings take turns in each round)")
    if not (shutil.which("povray") and os.path.exists(ADAPTER)):
        print("   skipped: needs povray and build/korvald-povray")
        return None
    cores = os.cpu_count() or 1

    def render(options, folder, key_after=None):
        with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
            demo_root(root, ADAPTER)
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            for name, _ in SCENES:
                os.makedirs(os.path.join(root, folder, name), exist_ok=True)
            return run_sampled([KORVALD] + options, environment(root), key_after)

    results = {}
    for label, options, folder, fixed in (
            ("R0, whole demo (960 frames)", ["R0"], "BASE0160", [8, 16, 32, 64]),
            ("R3, STRUC B20 E26 (6 frames)", ["R3", "SSTRUC", "B20", "E26"], "BASE1600", [1, 2, 4])):
        settings = ["auto"] + [str(n) for n in fixed]
        walls = {setting: [] for setting in settings}
        most = {setting: 0 for setting in settings}
        ratios = []
        for round_number in range(repetitions):
            # Each round starts with another setting, so none always runs
            # first on a machine that grows busier or quieter.
            shift = round_number % len(settings)
            for setting in settings[shift:] + settings[:shift]:
                took, in_flight, _ = render(options + [f"--jobs={setting}"], folder)
                walls[setting].append(took)
                most[setting] = max(most[setting], in_flight)
            best = min(walls[str(n)][-1] for n in fixed)
            ratios.append(walls["auto"][-1] / best)
        print(f"   {label}:")
        for setting in settings:
            print(f"     --jobs={setting:4s}: {summary(walls[setting], ' s', 1)}, "
                  f"at most {most[setting]} in flight")
        # On a shared machine one round's best of several fixed settings is
        # often one that ran in a quiet moment; the medians weigh that less.
        best_median = min(statistics.median(walls[str(n)]) for n in fixed)
        of_medians = statistics.median(walls["auto"]) / best_median
        print(f"     auto's median / the best median of a fixed N: {of_medians:.3f}x "
              f"(goal <= {1 / 0.95:.3f}x)")
        print(f"     auto / the best fixed N of the same round: {summary(ratios, 'x', 3)}")
        results[label] = (of_medians, most["auto"])
    print(f"   R3 frames in flight with auto: at most {most['auto']} (goal <= {cores + 1})")

    # A key at R3 with auto: the frames in flight finish, no new one
    # starts. Keys half a frame, a frame and a half, ... into the run meet
    # the frames in flight at different points of their work.
    frame = statistics.median(walls["1"]) / 6
    print(f"   R3, a key into a run with auto; a frame alone takes {frame:.1f} s (--jobs=1):")
    for round_number in range(repetitions):
        key_after = (0.5 + round_number) * frame
        _, _, stop = render(["R3", "SSTRUC", "B20", "E26", "--jobs=auto"], "BASE1600", key_after=key_after)
        print(f"     key at {key_after:5.1f} s: the run ended {stop:.1f} s later ({stop / frame:.2f} frames)")
    return results


def render_record(repetitions):
    print("7. Render record")
    writer = os.path.join(BENCH, "bench_picture_writer")
    if not os.path.isdir(os.path.join(REPO, "demo")):
        print("   skipped: needs demo/")
        return None

    # (a) What recording adds to a rendered frame: the demo at R0 over its
    # first 4 seconds with a renderer that only writes its picture, one
    # frame at a time; against the same run on a root whose LOG is a file,
    # so that no record can be kept (only the first frame is fingerprinted).
    def cpu_per_frame(recorded):
        with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
            demo_root(root, writer)
            if not recorded:
                with open(os.path.join(root, "LOG"), "w") as log:
                    log.write("not a folder\n")
            process = subprocess.Popen([KORVALD, "R0", "E4", "--jobs=1"], env=environment(root),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            _, status, usage = os.wait4(process.pid, 0)
            errors = process.stderr.read().decode(errors="replace")
            process.stderr.close()
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit(f"korvald failed ({status}): {errors[-400:]}")
            frames = sum(len(files) for _, _, files in os.walk(os.path.join(root, "BASE0160")))
            if recorded and not os.path.exists(os.path.join(root, "LOG", "korvald-record.sqlite")):
                sys.exit("korvald kept no record")
            return (usage.ru_utime + usage.ru_stime) / frames, frames

    added = []
    for _ in range(repetitions):
        with_record, frames = cpu_per_frame(True)
        without, _ = cpu_per_frame(False)
        added.append((with_record - without) * 1e3)
    print(f"   CPU per rendered frame that recording adds, R0, {frames} frames: "
          f"{summary(added, ' ms', 3)}")

    # (b) --status over all 4800 pictures at R2 (sparse, complete), the
    # demo's project folder: with a record of every picture, against the
    # same root with the record moved aside.
    fps, size = 25, 768 * 576 * 3 + 18
    ratios, plain_times, record_times = [], [], []
    with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
        demo_root(root, "/bin/false")
        lay_pictures(root, "BASE0768", fps, size)
        env = environment(root)
        timed([KORVALD, "R2", "--adopt"], env=env)
        record = os.path.join(root, "LOG", "korvald-record.sqlite")
        aside = os.path.join(root, "record-aside.sqlite")
        for _ in range(repetitions):
            with_record = timed([KORVALD, "R2", "--status"], env=env)
            os.rename(record, aside)
            without = timed([KORVALD, "R2", "--status"], env=env)
            os.rename(aside, record)
            ratios.append(with_record / without)
            plain_times.append(without * 1e3)
            record_times.append(with_record * 1e3)
        report = subprocess.run([KORVALD, "R2", "--status=json"], env=env, stdout=subprocess.PIPE).stdout
        if b'"total":{"frames":4800,"complete":4800,"missing":0,"wrong_size":0,"stale":0,"unrecorded":0' not in report:
            sys.exit("the R2 report with a record is not the expected one")
    print(f"   --status, 4800 pictures at R2: without a record {summary(plain_times, ' ms', 1)}, "
          f"with {summary(record_times, ' ms', 1)}")
    print(f"   --status with a record / without: {summary(ratios, 'x', 2)}")
    status_ratio = statistics.median(ratios)

    # (c) --status --verify against cat over the same pictures: all 2880 of
    # R1 (240 x 180), written with bytes (not sparse) and recorded.
    fps, size = 15, 240 * 180 * 3 + 18
    verify_ratios = []
    with tempfile.TemporaryDirectory(prefix="korvald-bench-") as root:
        demo_root(root, "/bin/false")
        paths = lay_pictures(root, "BASE0240", fps, size, os.urandom(size))
        env = environment(root)
        timed([KORVALD, "R1", "--adopt"], env=env)
        for _ in range(repetitions):
            verify = timed([KORVALD, "R1", "--status", "--verify"], env=env)
            cat = timed(["cat"] + paths)
            verify_ratios.append(verify / cat)
    print(f"   --status --verify / cat, {len(paths)} pictures at R1: {summary(verify_ratios, 'x', 2)}")
    return status_ratio, statistics.median(verify_ratios), statistics.median(added)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--real-repetitions", type=int, default=3,
                        help="repetitions of the real rendering (0 skips it)")
    parser.add_argument("--jobs-repetitions", type=int, default=3,
                        help="repetitions of frames side by side (0 skips it)")
    parser.add_argument("--farm-repetitions", type=int, default=3,
                        help="repetitions of the Slurm measure (0 skips it)")
    parser.add_argument("--farm-seconds", type=int, default=6,
                        help="seconds of every scene in the Slurm measure")
    parser.add_argument("--auto-repetitions", type=int, default=2,
                        help="rounds of --jobs=auto against fixed numbers (0 skips them)")
    parser.add_argument("--only", choices=["resume", "overhead", "real", "jobs", "farm", "auto", "record"],
                        help="run one measure alone")
    args = parser.parse_args()
    for program in (KORVALD, os.path.join(BENCH, "bench_stat_floor")):
        if not os.path.exists(program):
            sys.exit(f"{program} missing: build first (cmake -S . -B build && cmake --build build)")
    print(f"machine: {os.cpu_count()} cores, {os.uname().sysname} {os.uname().release}")
    wanted = lambda name: args.only in (None, name)
    resume = resume_check(args.repetitions) if wanted("resume") else None
    overhead = per_frame_overhead(args.repetitions) if wanted("overhead") else None
    real = (real_rendering(args.real_repetitions)
            if wanted("real") and args.real_repetitions > 0 else None)
    jobs = (side_by_side(args.jobs_repetitions)
            if wanted("jobs") and args.jobs_repetitions > 0 else None)
    farmed = (farm(args.farm_repetitions, args.farm_seconds)
              if wanted("farm") and args.farm_repetitions > 0 else None)
    if wanted("auto") and args.auto_repetitions > 0:
        adaptive(args.auto_repetitions)
    record = render_record(args.repetitions) if wanted("record") else None
    shown = lambda value, text: "skipped" if value is None else text % value
    print("ratios (median): resume %s (goal <= 2), per-frame %s (goal <= 1.2), "
          "real rendering %s (goal < 2 %%), side by side %s (goal >= 8), "
          "Slurm %s (goal >= 0.8), status with a record %s (goal <= 5), "
          "verify %s (goal <= 1.5), recording %s per frame (goal <= 1 ms)"
          % (shown(resume, "%.2fx"), shown(overhead, "%.3fx"), shown(real, "+%.2f %%"),
             shown(jobs, "%.2fx"), shown(farmed, "%.2fx"),
             shown(record and record[0], "%.2fx"), shown(record and record[1], "%.2fx"),
             shown(record and record[2], "%.3f ms")))


if __name__ == "__main__":
    main()
