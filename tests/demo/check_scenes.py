#!/usr/bin/env python3
"""Checks that every scene of the demo project reads the heads that KORVALD
writes, and renders with them in POV-Ray.

The heads are KORVALD's own. The korvald of the build folder (--build,
default build/) runs over the whole catalogue at preset 2 (25 frames per
second, so that frame numbers of three and of four digits follow each
other in the files) in a temporary root where every picture is already
complete except those of the sampled frames. So it runs every frame's
scene script in the order of an uninterrupted run, and the light carried
from scene to scene is that run's, but it writes the heads and starts its
renderer only for the sampled frames. That renderer is a recorder: it
copies the project folder as KORVALD left it, with the frame's arguments.

A second such run, on a project folder whose heads are each one comment
line of "~" that its recorder puts back after every frame, shows exactly
how many bytes KORVALD wrote into each file for each frame.

Then, for every recorded frame:
  - the head that KORVALD wrote names the frame's scene, second and
    picture, and is the same in both runs;
  - it ends before the line "end of the reserved head", everything behind
    it in the head is comment or blank lines (also what stays of longer
    heads written before), and the scene code behind the head is byte for
    byte as shipped;
  - POV-Ray renders the scene from the recorded folder with the recorded
    clock, at language version 3.1 as the adapter starts it, without a
    warning or an error (the note about a missing semicolon aside) into
    a 24-bit TGA of the asked size that is not all but black;
  - every identifier declared in the heads holds, where the scene file
    ends, the value that KORVALD wrote (printed by #debug), and those the
    frame's own heads declare are all defined there.
Every scene is also rendered once as shipped. Exit status 1 on any failure.

    python3 tests/demo/check_scenes.py              # about 45 seconds
    python3 tests/demo/check_scenes.py --all-seconds --keep /tmp/frames
"""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PRESET = "R2"
END_OF_HEAD = b"==== end of the reserved head ===="

# Seconds sampled beside each scene's first, middle and last frame: where
# its script changes regime. Any scene of the catalogue is checked; these
# only add seconds.
EXTRA_SECONDS = {
    "EARTH": [2.52],
    "DAY1_": [4.52, 9, 11.52],
    "STRUC": [5.48, 5.52, 6.24, 7, 18],
    "ZAVIE": [10, 13, 20, 26, 31],
    "ZASYM": [6, 18],
    "TEST_": [23.52, 24, 48],
}

# Stands at C:\ART\POV\POVRAY.EXE. The first line, the interpreter, is put
# before it.
RECORDER = r'''
# The renderer of check_scenes.py: copies the project folder as KORVALD
# left it for this frame, with the frame's arguments, into a new folder of
# RECORD_DIR; with RESTORE_DIR, writes the heads found there back over the
# files of the project folder; then writes the picture at its full size.
import json, os, shutil, sys
root = os.environ["KORVALD_ROOT"]
project = os.path.join(root, "BASE", "QTX")
records = os.environ["RECORD_DIR"]
record = os.path.join(records, "%04d" % len(os.listdir(records)))
shutil.copytree(project, os.path.join(record, "QTX"))
with open(os.path.join(record, "arguments.json"), "w") as out:
    json.dump(sys.argv[1:], out)
restore = os.environ.get("RESTORE_DIR")
if restore:
    for name in os.listdir(restore):
        with open(os.path.join(restore, name), "rb") as head:
            with open(os.path.join(project, name), "r+b") as out:
                out.write(head.read())
picture = [a[2:] for a in sys.argv[1:] if a.startswith("+O")][0]
if not picture.startswith("C:\\"):
    sys.exit("picture outside drive C: " + picture)
with open(os.path.join(root, *picture[3:].split("\\")), "wb") as out:
    out.truncate(int(os.environ["PICTURE_BYTES"]))
'''


def fail_now(message):
    print("FAIL " + message)
    sys.exit(1)


def korvald_env(root, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVALD_")}
    env.update(KORVALD_ROOT=root, **extra)
    return env


def status_report(korvald, root):
    """korvald's --status=json report of preset 2 for the root."""
    report = subprocess.run([korvald, PRESET, "--status=json"], env=korvald_env(root),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    try:
        return json.loads(report.stdout)
    except ValueError as error:
        fail_now("%s --status=json gave no report (%s): %r %r"
                 % (korvald, error, report.stdout[:500], report.stderr[:500]))


def picture_name(scene, frame):
    return "%s%03d.TGA" % (scene, frame)


def sampled_frames(report, chosen, all_seconds):
    """{scene: [frame, ...]} of the frames to check."""
    fps = report["frames_per_second"]
    result = {}
    for scene in report["scenes"]:
        name = scene["scene"]
        if name not in chosen:
            continue
        first, count = scene["first_frame"], scene["frames"]
        seconds = [scene["start"], (scene["start"] + scene["end"]) / 2]
        seconds += EXTRA_SECONDS.get(name, [])
        if all_seconds:
            seconds += range(int(scene["start"]), int(scene["end"]))
        frames = {first + count - 1}
        for second in seconds:
            frame = first + int(round((second - scene["start"]) * fps))
            if first <= frame < first + count:
                frames.add(frame)
        result[name] = sorted(frames)
    return result


def head_length(data):
    """Bytes of the leading comment or blank lines."""
    n = 0
    for line in data.splitlines(keepends=True):
        stripped = line.strip()
        if stripped and not stripped.startswith(b"//"):
            break
        n += len(line)
    return n


def reserved_length(data):
    """Where the line "end of the reserved head" starts, else the head's end."""
    at = data.find(END_OF_HEAD)
    return data.rfind(b"\n", 0, at) + 1 if at >= 0 else head_length(data)


def lay_out(base, demo, report, samples, heads_of_tildes):
    """A root of preset 2 with every picture complete but the sampled ones;
    with heads_of_tildes, every head in the project folder is one comment
    line of "~", also kept in RESTORE_DIR."""
    root = os.path.join(base, "root")
    project = os.path.join(root, "BASE", "QTX")
    shutil.copytree(demo, project, ignore=shutil.ignore_patterns("*.md"))
    picture_bytes = report["width"] * report["height"] * 3 + 18
    target = os.path.join(root, "BASE%04d" % report["width"])
    for scene in report["scenes"]:
        name = scene["scene"]
        os.makedirs(os.path.join(target, name))
        skip = set(samples.get(name, []))
        for frame in range(scene["first_frame"], scene["first_frame"] + scene["frames"]):
            if frame not in skip:
                with open(os.path.join(target, name, picture_name(name, frame)), "wb") as out:
                    out.truncate(picture_bytes)   # sparse: only its size counts
    os.makedirs(os.path.join(root, "ART", "POV"))
    recorder = os.path.join(root, "ART", "POV", "POVRAY.EXE")
    with open(recorder, "w") as out:
        out.write("#!" + sys.executable + "\n" + RECORDER)
    os.chmod(recorder, 0o755)
    records = os.path.join(base, "records")
    os.makedirs(records)
    env = dict(RECORD_DIR=records, PICTURE_BYTES=str(picture_bytes))
    if heads_of_tildes:
        restore = os.path.join(base, "heads")
        os.makedirs(restore)
        for name in os.listdir(project):
            with open(os.path.join(project, name), "rb") as f:
                length = head_length(f.read())
            if length < 4:
                continue
            head = b"//" + b"~" * (length - 4) + b"\r\n"
            with open(os.path.join(restore, name), "wb") as out:
                out.write(head)
            with open(os.path.join(project, name), "r+b") as out:
                out.write(head)
        env["RESTORE_DIR"] = restore
    return root, records, env


def record_run(korvald, base, demo, report, samples, heads_of_tildes):
    """Runs korvald over the catalogue. Returns its records in call order,
    (arguments, {file name: bytes}, recorded folder) each, and the files of
    the project folder the run started from, shipped or with heads of "~"."""
    root, records, env = lay_out(base, demo, report, samples, heads_of_tildes)
    project = os.path.join(root, "BASE", "QTX")
    start = {name: open(os.path.join(project, name), "rb").read() for name in os.listdir(project)}
    missing = {s["scene"]: sorted(s["missing_frames"])
               for s in status_report(korvald, root)["scenes"] if s["missing_frames"]}
    if missing != samples:
        fail_now("korvald finds other pictures missing than those left out: %s" % missing)
    run = subprocess.run([korvald, PRESET], env=korvald_env(root, **env), stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=600)
    if run.returncode != 0:
        fail_now("korvald %s ended with status %d:\n%s\n%s"
                 % (PRESET, run.returncode, run.stdout.decode(errors="replace")[-2000:],
                    run.stderr.decode(errors="replace")[-2000:]))
    if any(s["missing_frames"] for s in status_report(korvald, root)["scenes"]):
        fail_now("korvald left sampled frames without a call of its renderer")
    result = []
    for number in sorted(os.listdir(records)):
        folder = os.path.join(records, number)
        with open(os.path.join(folder, "arguments.json")) as f:
            arguments = json.load(f)
        files = {name: open(os.path.join(folder, "QTX", name), "rb").read()
                 for name in os.listdir(os.path.join(folder, "QTX"))}
        result.append((arguments, files, os.path.join(folder, "QTX")))
    return result, start


def written_length(recorded, tildes):
    """Bytes KORVALD wrote over a head of "~" (0: none)."""
    end = head_length(tildes)
    for at in range(end - 1, -1, -1):
        if recorded[at] != tildes[at]:
            return at + 1
    return 0


FLOAT = re.compile(r"-?\d+(\.\d*)?$")
COLOR = re.compile(r"color red (\S+) green (\S+) blue (\S+)$")


def declarations(region):
    """{identifier: ("float", value) | ("color", (r, g, b)) | ("other", text)}
    of the #declare lines of a head KORVALD wrote."""
    found = {}
    for line in region.decode("latin-1").split("\r\n"):
        match = re.match(r"#declare\s+(\w+)\s*=\s*(.*?)\s*$", line)
        if not match:
            continue
        name, text = match.groups()
        if FLOAT.match(text):
            found[name] = ("float", float(text))
        elif COLOR.match(text):
            found[name] = ("color", tuple(float(v) for v in COLOR.match(text).groups()))
        else:
            found[name] = ("other", text)
    return found


def head_problems(name, shipped, recorded, length, scene, second, picture):
    """What is wrong with the head of `length` bytes KORVALD wrote into the
    file `name` for a frame; [] when nothing."""
    problems = []
    reserved = reserved_length(shipped)
    if length >= reserved:
        problems.append("%s: %d bytes written over a reserved head of %d"
                        % (name, length, reserved))
    if recorded[reserved:] != shipped[reserved:]:
        problems.append("%s: the scene code behind the head changed" % name)
    # The line where the head ends, and every line behind it in the head,
    # must be comment or blank: the scene would read anything else.
    line_start = recorded.rfind(b"\n", 0, length) + 1
    for line in recorded[line_start:reserved].splitlines():
        stripped = line.strip()
        if stripped and not stripped.startswith(b"//"):
            problems.append("%s: scene code behind the head at the frame's end: %r"
                            % (name, line[:60]))
            break
    region = recorded[:length].decode("latin-1")
    said = {
        "short scene name": re.search(r"// short scene name: (.*?)\r\n", region),
        "frame for second": re.search(r"// Frame for Second: *(\S+)\r\n", region),
        "picture": re.search(r"// to create Frame : (.*?)\r\n", region),
    }
    if not all(said.values()):
        problems.append("%s: no frame header at the start" % name)
    elif (said["short scene name"].group(1) != scene or
          abs(float(said["frame for second"].group(1)) - second) > 0.0005 or
          said["picture"].group(1) != picture):
        problems.append("%s: the header names %s, second %s, %s" % (
            name, said["short scene name"].group(1), said["frame for second"].group(1),
            said["picture"].group(1)))
    return problems


def check_picture(path, width, height):
    """None when the file is a 24-bit TGA of the size asked for and not
    all but black, otherwise the reason."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return "no picture written"
    if len(data) < 18:
        return "picture too short"
    id_len, cmap, kind = data[0], data[1], data[2]
    w, h, bits = struct.unpack("<HH", data[12:16]) + (data[16],)
    if cmap != 0 or kind != 2 or bits != 24 or (w, h) != (width, height):
        return "not an uncompressed 24-bit %dx%d TGA (type %d, %dx%d, %d bits)" % (
            width, height, kind, w, h, bits)
    pixels = data[18 + id_len:18 + id_len + width * height * 3]
    if len(pixels) != width * height * 3:
        return "picture data cut short"
    mean = sum(pixels) / len(pixels)
    if mean < 4:
        return "picture is black (mean level %.1f)" % mean
    return None


# KORVALD's #declare lines end without a semicolon; at language version
# 3.1 POV-Ray accepts them and says so once per line. Nothing else may
# be reported.
SEMICOLON_NOTE = re.compile(r"File '[^']*' line \d+: Possible Parse Error: All #version and"
                            r"\s+#declares of\s+float,\s+vector, and color require semi-colon"
                            r"\s+';' at end\.")
SAID = re.compile(r"^korvald-check (\w+) (.*)$", re.M)
CHECK_SCENE = "korvald_check.pov"


def value_check_scene(scene, identifiers):
    """A scene that renders `scene` and prints, behind it, the value of
    each identifier that is defined there."""
    lines = ['#include "%s.POV"' % scene]
    for name, (kind, _) in sorted(identifiers.items()):
        if kind == "float":
            value = 'str(%s, 0, 6)' % name
        elif kind == "color":
            value = 'vstr(3, <%s.red, %s.green, %s.blue>, " ", 0, 6)' % (name, name, name)
        else:
            value = '"defined"'
        lines.append('#ifdef (%s) #debug concat("korvald-check %s ", %s, "\\n") '
                     '#else #debug "korvald-check %s undefined\\n" #end'
                     % (name, name, value, name))
    return "\n".join(lines) + "\n"


def value_problems(output, identifiers, own):
    """What the scene saw that differs from what KORVALD wrote."""
    seen = dict(SAID.findall(output))
    problems = []
    for name, (kind, written) in sorted(identifiers.items()):
        text = seen.get(name)
        if text is None:
            problems.append("%s: nothing printed" % name)
        elif text == "undefined":
            if name in own:
                problems.append("%s: the scene does not read it" % name)
        elif kind != "other":
            got = [float(v) for v in text.split()]
            want = list(written) if kind == "color" else [written]
            if len(got) != len(want) or any(abs(g - w) > 1e-6 * max(1, abs(w))
                                            for g, w in zip(got, want)):
                problems.append("%s: the scene reads %s, KORVALD wrote %s" % (name, text, written))
    return problems


class Renderer:
    def __init__(self, povray, width, height, keep):
        self.povray, self.width, self.height, self.keep = povray, width, height, keep
        self.failures, self.times = [], []

    def render(self, folder, scene_file, clock, label, options=(), check=None):
        """Renders; `check`, given POV-Ray's output, names further problems."""
        out = os.path.join(folder, "_frame.tga")
        if os.path.exists(out):
            os.remove(out)
        cmd = [self.povray, "-D", "-V", "+FT", "-A", "+W%d" % self.width, "+H%d" % self.height,
               "+L" + folder, "+L/usr/share/povray-3.7/include",
               "+I" + scene_file, "+O" + out, "+K" + clock] + list(options)
        start = time.time()
        proc = subprocess.run(cmd, cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace")
        self.times.append(time.time() - start)
        output = SEMICOLON_NOTE.sub("", SAID.sub("", proc.stdout))
        problems = [line.strip() for line in output.splitlines()
                    if ("Warning" in line or "Error" in line or "error" in line)
                    and "Stream to console" not in line and "configuration file" not in line]
        if proc.returncode != 0:
            problems.insert(0, "POV-Ray exit status %d" % proc.returncode)
        else:
            bad = check_picture(out, self.width, self.height)
            if bad:
                problems.append(bad)
        if check:
            problems += check(proc.stdout)
        self.report(label, problems, "%.2f s" % self.times[-1])
        if not problems and self.keep:
            shutil.copy(out, os.path.join(self.keep, label.replace(" ", "_") + ".tga"))

    def report(self, label, problems, note=""):
        print("%-4s %-34s %s" % ("ok" if not problems else "FAIL", label, note), flush=True)
        for p in problems:
            print("       " + p)
        if problems:
            self.failures.append(label)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--demo", default=os.path.join(REPO, "demo"), help="project folder to check")
    ap.add_argument("--povray", default="povray")
    ap.add_argument("--size", default="160x120", help="picture size, e.g. 1x1 for a parse check")
    ap.add_argument("--all-seconds", action="store_true", help="also every whole second")
    ap.add_argument("--keep", help="folder that receives the rendered TGA files")
    ap.add_argument("--scenes", help="comma-separated short names (default: all)")
    ap.add_argument("--build", default=os.path.join(REPO, "build"),
                    help="build folder whose korvald writes the heads")
    args = ap.parse_args()
    width, height = (int(v) for v in args.size.lower().split("x"))
    korvald = os.path.join(os.path.abspath(args.build), "korvald")
    if shutil.which(args.povray) is None:
        fail_now("POV-Ray not found (Debian package povray)")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    tmp = tempfile.mkdtemp(prefix="korvald-scenes-", dir="/tmp")   # POV-Ray may read /tmp
    try:
        with tempfile.TemporaryDirectory(prefix="korvald-status-") as empty:
            report = status_report(korvald, empty)
        names = [scene["scene"] for scene in report["scenes"]]
        chosen = args.scenes.split(",") if args.scenes else names
        unknown = sorted(set(chosen) - set(names))
        if unknown:
            fail_now("no such scene in the catalogue: " + ", ".join(unknown))
        fps = report["frames_per_second"]
        starts = {s["scene"]: (s["start"], s["first_frame"]) for s in report["scenes"]}
        samples = sampled_frames(report, chosen, args.all_seconds)
        target = "C:\\BASE%04d\\" % report["width"]

        records, shipped = record_run(korvald, os.path.join(tmp, "shipped"), args.demo,
                                      report, samples, False)
        measured, tildes = record_run(korvald, os.path.join(tmp, "tildes"), args.demo,
                                      report, samples, True)
        wanted = sum(len(frames) for frames in samples.values())
        if len(records) != wanted or [r[0] for r in records] != [m[0] for m in measured]:
            fail_now("korvald called its renderer %d and %d times, not %d times each the same"
                     % (len(records), len(measured), wanted))

        r = Renderer(args.povray, width, height, args.keep)
        # 1: every scene as shipped, before KORVALD ever wrote a head, at
        # the clock of its last sampled frame
        fresh = os.path.join(tmp, "fresh")
        shutil.copytree(args.demo, fresh)
        clocks = {}
        for arguments, _, _ in records:
            clocks[arguments[-1].split("\\")[-2]] = arguments[0][2:]
        for scene in chosen:
            r.render(fresh, scene + ".POV", clocks[scene], "%s as shipped" % scene)

        # 2: every recorded frame with the heads KORVALD wrote
        longest = {}
        before = dict(shipped)   # file name -> its bytes at the frame before
        current = {}             # file name -> the declarations of its head
        for (arguments, files, folder), (_, measured_files, _) in zip(records, measured):
            clock, picture = arguments[0][2:], arguments[2][2:]
            scene = picture.split("\\")[-2]
            frame = int(re.search(r"(\d+)\.TGA$", picture).group(1))
            start, first = starts[scene]
            second = start + (frame - first) / fps
            label = "%s second %g" % (scene, second)
            problems, own = [], {}
            source = "+IC:\\BASE\\QTX\\%s.POV" % scene
            if not picture.startswith(target) or arguments[1] != source:
                problems.append("arguments %s" % " ".join(arguments))
            for name in sorted(files):
                length = written_length(measured_files[name], tildes[name])
                if length == 0:
                    if files[name] != before[name]:
                        problems.append("%s: changed, but no head was written" % name)
                    continue
                if files[name][:length] != measured_files[name][:length]:
                    problems.append("%s: another head than over a head of \"~\"" % name)
                problems += head_problems(name, shipped[name], files[name], length, scene, second,
                                          picture)
                longest[name] = max(longest.get(name, 0), length)
                current[name] = declarations(files[name][:length])
                own.update(current[name])
            before = files
            if problems:
                r.report(label, problems)
                continue
            identifiers = {}
            for declared in current.values():
                identifiers.update(declared)
            with open(os.path.join(folder, CHECK_SCENE), "w") as out:
                out.write(value_check_scene(scene, identifiers))
            r.render(folder, CHECK_SCENE, clock, label, ["+MV3.1"],
                     lambda output: value_problems(output, identifiers, own))

        for name, length in sorted(longest.items()):
            reserved = reserved_length(shipped[name])
            print("%-4s head of %-10s %5d bytes reserved, longest head written %5d bytes"
                  % ("ok" if length < reserved else "FAIL", name, reserved, length))
            if length >= reserved:
                r.failures.append("head of " + name)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    times = r.times
    print("%d renders, %.2f s each on average, %.2f s the slowest"
          % (len(times), sum(times) / len(times), max(times)))
    if r.failures:
        print("FAILED: " + ", ".join(r.failures))
        return 1
    print("all scenes read the heads KORVALD writes, and render")
    return 0


if __name__ == "__main__":
    sys.exit(main())
