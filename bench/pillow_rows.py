"""Pillow's quantize beside kest's nearest mode on the photo kinds of frame,
for `./dev bench`, on the frames kest_bench wrote (kest_bench --write_frames)
and with the same palettes as its kind rows, and how often Pillow's answer is
the exact one (the entry at the least sum of absolute channel differences,
the lowest index among equals), checked on a sample of pixels. It also checks
that the committed median-cut palettes still are those of the frames
(bench/median_cut.py).

The two sides are timed in turns: ROUNDS rounds, each a kest_bench run of
just these rows (its 9 calls a row, through Lua) and PILLOW_RUNS calls of
Pillow's on each row, which side goes first alternating from round to round;
each side's figure is its best over all rounds. Both sides of a round run on
one processor, a different one each round. On a shared machine the speed of
a call depends on the processor it lands on (on a virtual machine, the same
Pillow call took 3 ms on some processors and 5 ms on others, the same ones
in two passes a minute apart) and on the moment; two sides timed minutes
apart on processors of the scheduler's choosing compared those as much as
the code. In turns and on the same processor, both sides meet the fast and
the slow ones alike. That is fair, not steady: on a loaded machine the
ratio still moves from run to run (docs/performance.md).

python3 bench/pillow_rows.py FRAMES_FOLDER OUT.json KEST_BENCH

OUT.json: {"pillow": version, "rounds": R, "runs": Pillow's calls a row,
"kest_runs": kest's calls a row, "stale_palettes": [...], "rows": {kest row
name: {"best_ms", "median_ms", "exact_share", "kest_best_ms", "kest_exact",
"round_best_ms", "kest_round_best_ms"}}}; bench/report.py puts the rows beside
kest's.
"""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

import median_cut
import report

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
SAMPLE = 5000
# Best against best: Pillow allocates its output every call, and its median
# has a long tail; its best over this many calls is steady. 9 rounds of 2
# Pillow calls and of kest_bench's 9 a row: 18 and 81 calls in all. Nine
# rounds over nine processors kept a row's ratio within 1.18x over three runs
# on a loaded machine, where five rounds of 3 moved it by up to 1.92x. (A
# round takes about 25 s: kest_bench works out the plain loop's output for
# its rows first, on the round's one processor.)
ROUNDS = 9
PILLOW_RUNS = 2
PHOTO_KINDS = ["mosaic-720p", "mosaic-1080p", "mosaic-4k", "coffee-1080p"]
PALETTES = ["fixed-64", "fixed-256", "own-64", "own-256"]


def row_name(kind, palette):
    return f"kind/{kind}/{palette}/nearest"


def kest_filter():
    """kest_bench's filter for exactly the rows Pillow is timed on."""
    families = sorted({p.split("-")[0] for p in PALETTES})
    sizes = sorted({p.split("-")[1] for p in PALETTES}, key=int)
    return f"^kind/({'|'.join(PHOTO_KINDS)})/({'|'.join(families)})-({'|'.join(sizes)})/nearest/"


def read_hex(path):
    with open(path) as f:
        return [int(line, 16) for line in f if line.strip()]


def palette_of(kind, palette):
    family, size = palette.split("-")
    if family == "fixed":
        return read_hex(os.path.join(ASSETS, f"pal_{size}.hex"))
    return read_hex(median_cut.asset_name(kind, int(size)))


def exact_share(image, result, colours):
    entries = [((c >> 16) & 255, (c >> 8) & 255, c & 255) for c in colours]
    source = image.tobytes()
    chosen = result.tobytes()
    rng = random.Random(1)
    pixels = image.size[0] * image.size[1]
    exact = 0
    for _ in range(SAMPLE):
        k = rng.randrange(pixels)
        r, g, b = source[3 * k], source[3 * k + 1], source[3 * k + 2]
        best, best_distance = 0, 1 << 30
        for j, (er, eg, eb) in enumerate(entries):
            d = abs(r - er) + abs(g - eg) + abs(b - eb)
            if d < best_distance:
                best, best_distance = j, d
        exact += chosen[k] == best
    return exact / SAMPLE


def palette_image(colours):
    image = Image.new("P", (1, 1))
    flat = []
    for c in colours:
        flat += [(c >> 16) & 255, (c >> 8) & 255, c & 255]
    image.putpalette(flat + [0] * (768 - len(flat)))
    return image


def time_quantize(image, palette, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = image.quantize(palette=palette, dither=Image.Dither.NONE)
        times.append((time.perf_counter() - start) * 1000)
    return times, result


def kest_round(kest_bench):
    """One kest_bench run of the rows: each row's best call and whether its
    output was the reference's."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "kest.json")
        run = subprocess.run([kest_bench, f"--benchmark_filter={kest_filter()}", f"--benchmark_out={out}",
                              "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        if run.returncode != 0:
            sys.exit(f"{kest_bench} failed:\n{run.stderr}")
        with open(out) as f:
            results = json.load(f)
    best, counters, errors = report.kind_runs(results)
    if errors:
        sys.exit("kest_bench rows failed: " + "; ".join(f"{n}: {e}" for n, e in sorted(errors.items())))
    runs = {}
    for b in results["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = report.base_name(b["run_name"])
            runs[name] = runs.get(name, 0) + 1
    return {name: (ms, counters[name].get("exact") == 1, runs[name]) for name, ms in best.items()}


def stale_palettes(frames):
    stale = []
    for kind in median_cut.KINDS:
        image = Image.open(os.path.join(frames, kind + ".png")).convert("RGB")
        for size in median_cut.SIZES:
            text = "\n".join(median_cut.median_cut(image, size)) + "\n"
            path = median_cut.asset_name(kind, size)
            if not os.path.exists(path) or open(path).read() != text:
                stale.append(os.path.basename(path))
    return stale


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    frames, out_path, kest_bench = sys.argv[1:]
    cases = []  # (row name, image, colours, palette image)
    for kind in PHOTO_KINDS:
        image = Image.open(os.path.join(frames, kind + ".png")).convert("RGB")
        for palette in PALETTES:
            colours = palette_of(kind, palette)
            cases.append((row_name(kind, palette), image, colours, palette_image(colours)))
    pillow_times = {name: [] for name, *_ in cases}
    pillow_rounds = {name: [] for name, *_ in cases}
    kest_rounds = {name: [] for name, *_ in cases}
    kest_exact = {name: True for name, *_ in cases}
    kest_runs = {name: 0 for name, *_ in cases}
    shares = {}
    # The processors this process may use; each round pins itself, and so the
    # kest_bench it starts, to one of them, spread over the list.
    processors = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_setaffinity") else []
    for round_index in range(ROUNDS):
        if processors:
            os.sched_setaffinity(0, {processors[round_index * len(processors) // ROUNDS]})
        sides = ["kest", "pillow"] if round_index % 2 == 0 else ["pillow", "kest"]
        for side in sides:
            if side == "kest":
                found = kest_round(kest_bench)
                for name, *_ in cases:
                    if name not in found:
                        sys.exit(f"kest_bench did not run {name}")
                    ms, exact, runs = found[name]
                    kest_rounds[name].append(ms)
                    kest_exact[name] = kest_exact[name] and exact
                    kest_runs[name] += runs
                continue
            for name, image, colours, palette in cases:
                times, result = time_quantize(image, palette, PILLOW_RUNS)
                pillow_times[name] += times
                pillow_rounds[name].append(min(times))
                if name not in shares:
                    shares[name] = exact_share(image, result, colours)
        print(f"round {round_index + 1} of {ROUNDS} timed")
    if processors:
        os.sched_setaffinity(0, processors)
    rows = {}
    for name, *_ in cases:
        times = pillow_times[name]
        rows[name] = {
            "best_ms": min(times),
            "median_ms": statistics.median(times),
            "exact_share": shares[name],
            "kest_best_ms": min(kest_rounds[name]),
            "kest_exact": kest_exact[name],
            "round_best_ms": pillow_rounds[name],
            "kest_round_best_ms": kest_rounds[name],
        }
        print(f"{name}: Pillow best {min(times):.2f} ms (median {statistics.median(times):.2f}), "
              f"kest best {min(kest_rounds[name]):.2f} ms, Pillow ÷ kest "
              f"{min(times) / min(kest_rounds[name]):.2f}")
    stale = stale_palettes(frames)
    if stale:
        print("median-cut palettes that no longer match their frames: " + ", ".join(stale) +
              " (./dev bench --median-cut makes them again)", file=sys.stderr)
    with open(out_path, "w") as f:
        json.dump({"pillow": Image.__version__, "rounds": ROUNDS, "runs": ROUNDS * PILLOW_RUNS,
                   "kest_runs": min(kest_runs.values()), "sample": SAMPLE, "stale_palettes": stale,
                   "rows": rows}, f, indent=1)


if __name__ == "__main__":
    main()
