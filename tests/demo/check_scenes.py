#!/usr/bin/env python3
"""Checks that every scene of the demo project parses and renders with
POV-Ray, frame by frame, the way KORVALD drives it.

A copy of demo/ is made in a temporary folder. First every scene is
rendered once as shipped (the defaults behind the reserved heads).
Then a run is played through in catalogue order: for each sampled
second the script writes the frame header and the #declare blocks over
the heads of the variable files, byte for byte as the program does,
and renders the frame with the clock value the program passes. The
samples include the seconds where the scene scripts change regime; with
--all-seconds every whole second of every scene is added.

A frame fails when POV-Ray exits non-zero, reports a warning or an
error, writes no valid 24-bit TGA of the asked size, or gives a picture
that is all but black; a file fails when its reserved head is not
longer than the longest region written into it. Exit status 1 on any
failure. The scenes, and their order, are those that the korvald of the
build folder (--build, default build/) names in its --status=json report.

    python3 tests/demo/check_scenes.py              # about half a minute
    python3 tests/demo/check_scenes.py --all-seconds --keep /tmp/frames
"""

import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# ---------------------------------------------------------------- header

HEADER = ("\r\n"
          "// ************************************************************\r\n"
          "// KORVALD renders a video frame by frame; every file that holds\r\n"
          "// a frame's variables starts with this header, rewritten in\r\n"
          "// place for each frame. Edit behind the header only.\r\n"
          "// File header by KORVALD for the variables in the scene:\r\n"
          "// long  scene name: %s\r\n"
          "// short scene name: %s\r\n"
          "// start Second    : %9.3f\r\n"
          "// end   Second    : %9.3f\r\n"
          "// Frame for Second: %9.3f\r\n"
          "// to create Frame : %s\r\n"
          "// ============================================================\r\n"
          "// modul_x_name,  modul_y_name,  modul_z_name:  coordinates\r\n"
          "// modul_xr_name, modul_yr_name, modul_zr_name: rotations\r\n"
          "// modul_c_name : color\r\n"
          "// modul_m_name : modifier general\r\n"
          "// modul_t_name : texture\r\n"
          "// modul_tm_name: texture modifier\r\n"
          "// ************************************************************\r\n")

DEG = 57.29577951

# ---------------------------------------------------------------- writers


class Run:
    """The variable files of one project folder and the sun record,
    which keeps its colours across frames and scenes as in the program."""

    def __init__(self, folder):
        self.folder = folder
        self.header = ""
        self.nature = dict(sun=[1.0, 1.0, 1.0], sky=[0.0, 0.0, 0.0], ambient=0.0,
                           yr=0.0, xr=0.0)
        self.regions = {}        # file name -> longest region written
        self.bad_ends = set()

    def write(self, name, *blocks):
        """Header and blocks over the head of an existing file, in place."""
        path = None
        for entry in os.listdir(self.folder):      # names match without case
            if entry.lower() == name.lower():
                path = os.path.join(self.folder, entry)
        if path is None:
            raise FileNotFoundError(name)
        data = (self.header + "".join(blocks)).encode("latin-1")
        with open(path, "r+b") as f:
            f.write(data)
            f.seek(len(data))
            rest = f.readline()
        key = os.path.basename(path)
        self.regions[key] = max(self.regions.get(key, 0), len(data))
        # A region that does not end in "// " (the header alone) leaves
        # the rest of its last line to the parser: that must be blank.
        if not data.endswith(b"// ") and rest.strip():
            self.bad_ends.add("%s (%r)" % (key, rest[:30]))

    def nature_(self, broad, dekl, day_second, b1, b2, turbo):
        n = self.nature
        n["yr"] = day_second / 240
        lat, dec, hour = broad / DEG, dekl / DEG, (day_second / 240) / DEG
        s = math.sin(lat) * math.sin(dec) + math.cos(lat) * math.cos(dec) * math.cos(hour)
        n["xr"] = -math.asin(max(-1.0, min(1.0, s))) * DEG
        block1 = ("\r\n// angels to set the sun in the right direction\r\n"
                  "#declare Nature_yr_Sun_Horizontal = %10.5f\r\n"
                  "#declare Nature_xr_Sun_Vertical   = %10.5f\r\n"
                  "#declare Nature_c_Sun_direct      = color red %5.3f green %5.3f blue %5.3f\r\n"
                  "#declare Nature_c_Sky_diffuse     = color red %5.3f green %5.3f blue %5.3f\r\n"
                  "#declare Nature_m_ambient_add     = %10.5f\r\n"
                  % (n["yr"], n["xr"], *n["sun"], *n["sky"], n["ambient"]))
        block2 = ("\r\n// sky and clauds modulation section\r\n"
                  "// changes quantiy and apperance of clauds\r\n"
                  "// make wind by translate < clock...>\r\n"
                  "#declare Nature_tm_Sky_B1   = %10.5f\r\n"
                  "#declare Nature_tm_Sky_B2   = %10.5f\r\n"
                  "#declare Nature_tm_Sky_Turbo= %10.5f\r\n\r\n// " % (b1, b2, turbo))
        self.write("nature.inc", block1, block2)

    def human_(self, skin):
        self.write("human.inc", "\r\n#declare human_m_human_skin       = %10.5f\r\n\r\n// " % skin)

    def ground_(self, step, raster):
        self.write("ground.inc", "\r\n#declare GROUND_y_Raw_Step  = %10.5f\r\n"
                                 "#declare GROUND_z_Raster    = %10.5f\r\n\r\n// " % (step, raster))

    def zave_(self, i_to_e, i_str, e_str):
        self.write("ZAVE.inc", "\r\n// changes ZAVE_IE from ZAVI to ZAVE sign\r\n"
                               "// to dim out INTERGALACTIC\r\n// to dim in  EARTH\r\n"
                               "#declare ZAVE_m_I_to_E\t= %10.5f\r\n"
                               "#declare ZAVE_m_I_str\t= %10.5f\r\n"
                               "#declare ZAVE_m_E_str\t= %10.5f\r\n\r\n// " % (i_to_e, i_str, e_str))

# ---------------------------------------------------------------- scripts


def earth(run, s):
    return s * -72


def day1(run, s):
    b1 = math.sin(s) * 0.05 + 0.6
    run.nature_(48, 0, s * 1800 + 25200, b1, b1 + 0.1, math.cos(s * 3) * 0.05 + 0.6)
    run.human_(0)
    low = high = 0.0
    if 4 < s <= 5: low = (s - 4) * 45
    if 5 < s <= 11: low = 45
    if 11 < s <= 12: low = (12 - s) * 45
    if 8 < s <= 10: high = (s - 8) * 22.5
    if 10 < s <= 11: high = 45
    if 11 < s <= 13: high = (13 - s) * 22.5
    run.write("day1_.pov", "\r\n// open and close the QUIRE house windows\r\n"
                           "#declare DAY1_yr_low_Window     = %10.5f\r\n"
                           "#declare DAY1_yr_high_Window    = %10.5f\r\n\r\n// " % (low, high))
    return s


def struc(run, s):
    n = run.nature
    ns = math.sin(s * 15 / DEG) * 7.5 + 47.5
    if s < 5.5:
        n.update(sun=[1, 1, 1], sky=[0, 0, 0], ambient=0.1)
    elif s < 7:
        t = (s - 5.5) / 1.5
        n.update(sun=[1, 1 - t * 0.1, 1 - t * 0.2], sky=[t * 0.8] * 3, ambient=0.1 - t * 0.1)
    else:
        n.update(sun=[1, 0.9, 0.8], sky=[0.8] * 3, ambient=0)
    run.nature_(ns, 23.45, 43200, 1.8 - ns / 40, 1.75 - ns / 50, 0.5)
    run.human_((55 - ns) / 150)
    step = 7.965063509 - math.tan(n["xr"] / DEG) * 10.588457284
    step = 3.5 if step < 3.5 else step - (step - 3.5) / 2
    y4 = step * 3 + 7.965063509
    shadow = y4 / math.tan(n["xr"] / DEG)
    total = max(100, shadow + 46.765371852 + 5)
    run.ground_(step, 5.196152428)
    values = ("\r\n#declare Struc_y_NS_sin    \t= %10.5f\r\n#declare Struc_yr_Camera   \t= %10.5f\r\n"
              "#declare Struc_yr_Earth\t\t= %10.5f\r\n#declare Struc_z_4_Shadow  \t= %10.5f\r\n"
              "#declare Struc_z_4_Total   \t= %10.5f\r\n"
              % (math.sin(ns / DEG), s * 6, s * 30, shadow, total))
    d = "%3.0f" % (ns * 10)
    display = ("\r\n#include \"ZAVE.inc\"\r\n\r\n#declare Struc_NS_Numeric_Display = union\r\n"
               "{ object { ZAVE_%c translate <-4.0,0,0> }\r\n  object { ZAVE_%c translate <-0.5,0,0> }\r\n"
               "  object { box { <1.50, ZAVE_y_bottom,    ZAVE_z_rear >\r\n"
               "\t\t <2.75, ZAVE_y_bottom_in, ZAVE_z_front> } }\r\n"
               "  object { ZAVE_%c translate < 4.75,0,0> }\r\n  object { cylinder\r\n"
               "\t   { < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_rear >\r\n"
               "\t     < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_front>\r\n"
               "\t     ZAVE_x_fat/2\r\n\t   }  // cylinder\r\n\t }  // object\r\n"
               "  bounded_by { box { <-5.75,-2.5,-1>\r\n\t\t     < 7.75, 2.5, 1> } }\r\n"
               "}  // union\r\n\r\n// " % (d[0], d[1], d[2]))
    run.write("Struc.POV", values, display)
    return s


def zavie(run, s):
    run.nature_(90, 0, 43200, 0, 0, 0)
    run.zave_(0 if s < 26 else ((s - 26) / 10 if s < 36 else 1), 0, 0)
    b = (19454.425, 4000.0, -16000.0)
    e = (0.0, 0.0, -42523.333)
    if s < 10:
        cam = b
    elif s < 20:
        sq = (s - 10) * (s - 10) / 200
        cam = tuple((e[i] - b[i]) * sq + b[i] for i in range(3))
    elif s < 30:
        sq = (s - 30) * (s - 30) / 200
        cam = tuple(e[i] - (e[i] - b[i]) * sq for i in range(3))
    else:
        cam = e
    t12 = (s - 12) * (s - 12) / 2 if s > 12 else 0
    t18 = (s - 18) * (s - 18) / 2 if s > 18 else 0
    t30 = (30 - s) * (30 - s) / 2 if s < 30 else 0
    run.write("ZAVIE.POV", "\r\n#declare Camera_x\t   \t= %12.5f\r\n#declare Camera_y\t   \t= %12.5f\r\n"
                           "#declare Camera_z\t\t= %12.5f\r\n#declare Camera_xb              = %12.5f\r\n"
                           "#declare T12Q\t\t\t= %12.5f\r\n#declare T18Q\t\t\t= %12.5f\r\n"
                           "#declare T30Q\t\t\t= %12.5f\r\n\r\n\r\n// "
                           % (cam[0], cam[1], cam[2], b[0], t12, t18, t30))
    return s


def zasym(run, s):
    run.nature_(90, math.sin(s * 15 / DEG) * 23.45, s * 21600, 0, 0, 0)
    return s


def test_(run, s):
    if s < 24:
        run.nature_(48, 0, s * 3600, 0, 0, 0)
    elif s < 48:
        run.nature_(48, 23.45, (s - 24) * 3600, 0, 0, 0)
    else:
        run.nature_(48, -23.45, (s - 48) * 3600, 0, 0, 0)
    run.human_(0)
    return s


def huma(run, s):
    run.nature_(48, 0, 43200, 0, 0, 0)
    run.write("HUMAN.POV")
    return s


def zave(run, s):
    run.nature["ambient"] = 0.1
    run.nature_(0, 0, 0, 0, 0, 0)
    return s

# What this check plays for each scene, by short name: (long name, end
# second, script, sampled seconds). Which scenes there are, and in which
# order, the program says (scene_names).
SCENE_PLAY = {
    "EARTH": ("first excersie: earth is tunring", 5, earth, [0, 2.5, 4.96]),
    "DAY1_": ("first day in a QUIREN village   ", 20, day1, [0, 4.5, 9, 11.5, 19.8]),
    "STRUC": ("demonstraiting structure of city", 30, struc, [0, 5.5, 6.25, 7, 18, 29.8]),
    "ZAVIE": ("ZAVI prodly presents, Services..", 36, zavie, [0, 10, 13, 20, 26, 31, 35.8]),
    "ZASYM": ("ZAVE Symbol - shiny rotateing...", 24, zasym, [0, 6, 18, 23.8]),
    "TEST_": ("Quick testing for new objects   ", 75, test_, [0, 23.5, 24, 48, 74.8]),
    "_HUMA": ("Test the Human goeing around    ", 1, huma, [0, 0.8]),
    "_ZAVE": ("Test the ZAVE char set          ", 1, zave, [0, 0.8]),
}


def scene_names(korvald):
    """The catalogue's short names in run order, from korvald --status=json
    (at an empty root, which it only looks at)."""
    with tempfile.TemporaryDirectory(prefix="korvald-status-") as root:
        report = subprocess.run([korvald, "--status=json"], env=dict(os.environ, KORVALD_ROOT=root),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return [scene["scene"] for scene in json.loads(report.stdout)["scenes"]]


def catalogue(korvald):
    """(long name, short name, end second, script, sampled seconds) for every
    scene of the program, in its order; None with the reason when the
    program's scenes and this check's do not match."""
    try:
        names = scene_names(korvald)
    except (OSError, ValueError, KeyError, TypeError) as error:
        return None, "%s --status=json gave no scene list: %s" % (korvald, error)
    unknown = [name for name in names if name not in SCENE_PLAY]
    if unknown:
        return None, "no script here for the program's scene(s) " + ", ".join(unknown)
    return [(SCENE_PLAY[name][0], name) + SCENE_PLAY[name][1:] for name in names], None

# ---------------------------------------------------------------- checks


def head_length(path):
    """Bytes of the leading comment (or blank) lines of a file."""
    n = 0
    with open(path, "rb") as f:
        for line in f:
            stripped = line.strip()
            if stripped and not stripped.startswith(b"//"):
                break
            n += len(line)
    return n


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


class Renderer:
    def __init__(self, povray, folder, width, height, keep, options=()):
        self.povray, self.folder = povray, folder
        self.width, self.height, self.keep = width, height, keep
        self.options = list(options)
        self.failures, self.times = [], []

    def render(self, scene, clock, label):
        out = os.path.join(self.folder, "_frame.tga")
        if os.path.exists(out):
            os.remove(out)
        cmd = [self.povray, "-D", "-V", "+FT", "-A", "+W%d" % self.width, "+H%d" % self.height,
               "+L" + self.folder, "+L/usr/share/povray-3.7/include",
               "+I" + scene + ".POV", "+O" + out, "+K%.3f" % clock] + self.options
        start = time.time()
        proc = subprocess.run(cmd, cwd=self.folder, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace")
        self.times.append(time.time() - start)
        output = SEMICOLON_NOTE.sub("", proc.stdout)
        problems = [line.strip() for line in output.splitlines()
                    if ("Warning" in line or "Error" in line or "error" in line)
                    and "Stream to console" not in line and "configuration file" not in line]
        if proc.returncode != 0:
            problems.insert(0, "POV-Ray exit status %d" % proc.returncode)
        if proc.returncode == 0:
            bad = check_picture(out, self.width, self.height)
            if bad:
                problems.append(bad)
        status = "ok" if not problems else "FAIL"
        print("%-4s %-34s %.2f s" % (status, label, self.times[-1]), flush=True)
        for p in problems:
            print("       " + p)
        if problems:
            self.failures.append(label)
        elif self.keep:
            shutil.copy(out, os.path.join(self.keep, label.replace(" ", "_") + ".tga"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--demo", default=os.path.join(REPO, "demo"), help="project folder to check")
    ap.add_argument("--povray", default="povray")
    ap.add_argument("--size", default="160x120", help="picture size, e.g. 1x1 for a parse check")
    ap.add_argument("--all-seconds", action="store_true", help="also every whole second")
    ap.add_argument("--keep", help="folder that receives the rendered TGA files")
    ap.add_argument("--scenes", help="comma-separated short names (default: all)")
    ap.add_argument("--build", default=os.path.join(REPO, "build"),
                    help="build folder whose korvald names the scenes")
    args = ap.parse_args()
    width, height = (int(v) for v in args.size.lower().split("x"))
    scenes, problem = catalogue(os.path.join(os.path.abspath(args.build), "korvald"))
    if problem:
        print("FAIL " + problem)
        return 1
    chosen = args.scenes.split(",") if args.scenes else [scene[1] for scene in scenes]
    if shutil.which(args.povray) is None:
        print("POV-Ray not found (Debian package povray)")
        return 1
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    tmp = tempfile.mkdtemp(prefix="korvald-scenes-", dir="/tmp")   # POV-Ray may read /tmp
    try:
        # 1: the scenes as shipped, before KORVALD ever wrote a head
        fresh = os.path.join(tmp, "fresh")
        shutil.copytree(args.demo, fresh)
        r = Renderer(args.povray, fresh, width, height, args.keep)
        for _, short, end, script, _ in scenes:
            if short not in chosen:
                continue
            r.render(short, -100 if short == "EARTH" else end / 2, "%s default" % short)
        failures, times = r.failures, r.times

        # 2: a run through the catalogue with heads written per frame;
        # the renderer starts at language version 3.1, as it must for
        # scene files whose own head holds #declare lines
        folder = os.path.join(tmp, "QTX")
        shutil.copytree(args.demo, folder)
        heads = {name: head_length(os.path.join(folder, name)) for name in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, name))}
        run = Run(folder)
        r = Renderer(args.povray, folder, width, height, args.keep, ["+MV3.1"])
        number = 0
        for full, short, end, script, samples in scenes:
            if short not in chosen:
                continue
            seconds = set(samples)
            if args.all_seconds:
                seconds.update(range(0, end))
            for second in sorted(seconds):
                # every other frame gets a four-digit number, so regions
                # of both lengths follow each other in every file
                number += 1
                res, fps = (160, 5) if number % 2 else (768, 25)
                frame = int(round(second * fps)) + (1000 if number % 2 == 0 else 0)
                picture = "C:\\BASE%04i\\%s\\%s%03i.TGA" % (res, short, short, frame)
                run.header = HEADER % (full, short, 0.0, end, second, picture)
                clock = script(run, second)
                r.render(short, clock, "%s second %g" % (short, second))
        failures += r.failures
        times += r.times

        for name, region in sorted(run.regions.items()):
            ok = region < heads.get(name, 0)
            print("%-4s head of %-10s %5d bytes, longest region written %5d bytes"
                  % ("ok" if ok else "FAIL", name, heads.get(name, 0), region))
            if not ok:
                failures.append("head of " + name)
        for name in sorted(run.bad_ends):
            print("FAIL region ends in front of scene code in " + name)
            failures.append("region end in " + name)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    print("%d renders, %.2f s each on average, %.2f s the slowest"
          % (len(times), sum(times) / len(times), max(times)))
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    print("all scenes parse and render")
    return 0


if __name__ == "__main__":
    sys.exit(main())
