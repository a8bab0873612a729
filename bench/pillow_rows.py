"""Pillow's quantize beside kest's nearest mode on the photo kinds of frame,
for `./dev bench`: timed in this process right after kest_bench, on the
frames it wrote (kest_bench --write_frames) and with the same palettes as
its kind rows, and how often Pillow's answer is the exact one (the entry at
the least sum of absolute channel differences, the lowest index among
equals), checked on a sample of pixels. It also checks that the committed
median-cut palettes still are those of the frames (bench/median_cut.py).

python3 bench/pillow_rows.py FRAMES_FOLDER OUT.json

OUT.json: {"pillow": version, "runs": N, "stale_palettes": [...], "rows": {kest row name:
{"best_ms", "median_ms", "exact_share"}}}; bench/report.py puts the rows beside kest's.
"""
import json
import os
import random
import statistics
import sys
import time

from PIL import Image

import median_cut

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
SAMPLE = 5000
# Best against best: Pillow allocates its output every call, and its median
# has a long tail; its best over this many calls is steady.
RUNS = 15
PHOTO_KINDS = ["mosaic-720p", "mosaic-1080p", "mosaic-4k", "coffee-1080p"]
PALETTES = ["fixed-64", "fixed-256", "own-64", "own-256"]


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


def time_quantize(image, colours):
    palette_image = Image.new("P", (1, 1))
    flat = []
    for c in colours:
        flat += [(c >> 16) & 255, (c >> 8) & 255, c & 255]
    palette_image.putpalette(flat + [0] * (768 - len(flat)))
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        result = image.quantize(palette=palette_image, dither=Image.Dither.NONE)
        times.append((time.perf_counter() - start) * 1000)
    return times, result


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
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    frames, out_path = sys.argv[1], sys.argv[2]
    rows = {}
    for kind in PHOTO_KINDS:
        image = Image.open(os.path.join(frames, kind + ".png")).convert("RGB")
        for palette in PALETTES:
            colours = palette_of(kind, palette)
            times, result = time_quantize(image, colours)
            rows[f"kind/{kind}/{palette}/nearest"] = {
                "best_ms": min(times),
                "median_ms": statistics.median(times),
                "exact_share": exact_share(image, result, colours),
            }
            print(f"Pillow {kind} {palette}: best {min(times):.2f} ms, median {statistics.median(times):.2f} ms")
    stale = stale_palettes(frames)
    if stale:
        print("median-cut palettes that no longer match their frames: " + ", ".join(stale) +
              " (./dev bench --median-cut makes them again)", file=sys.stderr)
    with open(out_path, "w") as f:
        json.dump({"pillow": Image.__version__, "runs": RUNS, "sample": SAMPLE, "stale_palettes": stale,
                   "rows": rows}, f, indent=1)


if __name__ == "__main__":
    main()
