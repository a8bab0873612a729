"""Pillow's quantize on the benchmark's frames, for the comparison rows of
`./dev bench`: timed in this process right after kest_bench, with the same
frames and palettes as its nearest-mode rows, and how often its answer is the
exact one (the entry at the least sum of absolute channel differences, the
lowest index among equals), checked on a sample of pixels.

python3 bench/pillow_rows.py RESULTS_JSON SUMMARY_MD  appends the rows to SUMMARY_MD
"""
import json
import os
import random
import statistics
import sys
import time

from PIL import Image

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
SAMPLE = 20000
RUNS = 7

CASES = [  # (row title, benchmark name, image, palette file)
    ("nearest, 64 colours", "nearest/64", "coffee-1080p.png", "pal_64.hex"),
    ("nearest, 256 colours", "nearest/256", "coffee-1080p.png", "pal_256.hex"),
    ("nearest, 64 colours (median cut of the photo)", "nearest/mc-coffee-64", "coffee-1080p.png",
     "pal_mc_coffee_64.hex"),
    ("nearest, 256 colours (median cut of the photo)", "nearest/mc-coffee-256", "coffee-1080p.png",
     "pal_mc_coffee_256.hex"),
    ("nearest, 64 colours (median cut of chelsea)", "nearest/mc-chelsea-64", "chelsea.png", "pal_mc_chelsea_64.hex"),
    ("nearest, 256 colours (median cut of chelsea)", "nearest/mc-chelsea-256", "chelsea.png",
     "pal_mc_chelsea_256.hex"),
]


def load_palette(name):
    with open(os.path.join(ASSETS, name)) as f:
        return [int(line, 16) for line in f if line.strip()]


def frame(name):
    image = Image.open(os.path.join(ASSETS, name)).convert("RGB")
    if image.size != (1920, 1080):
        image = image.resize((1920, 1080), Image.Resampling.NEAREST)
    return image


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


def median_ms(results, name):
    for b in results["benchmarks"]:
        if b.get("run_name", b["name"]).startswith(name + "/") and b.get("aggregate_name") == "median":
            return b["real_time"]
    return None


def main():
    with open(sys.argv[1]) as f:
        results = json.load(f)
    copy = median_ms(results, "frame/memcpy")
    rows = []
    for title, bench_name, image_name, palette_name in CASES:
        image = frame(image_name)
        colours = load_palette(palette_name)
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
        pillow = statistics.median(times)
        lua = median_ms(results, "frame/lua/" + bench_name)
        lua_own = lua - copy if lua is not None and copy is not None else None
        rows.append((title, pillow, exact_share(image, result, colours), lua_own))
    out = ["", f"Pillow {Image.__version__} `quantize(palette=..., dither=NONE)` on the same frames and palettes, "
           f"timed in its own process right after (median of {RUNS}); exact: the share of {SAMPLE:,} sampled pixels "
           "given the exact entry.", "",
           "| operation | Pillow | Pillow exact | kest through Lua | Pillow ÷ Lua |", "|---|--:|--:|--:|--:|"]
    for title, pillow, share, lua in rows:
        lua_cell = f"{lua:.2f} ms" if lua is not None else "–"
        ratio = f"{pillow / lua:.2f}×" if lua else "–"
        out.append(f"| {title} | {pillow:.2f} ms | {share * 100:.1f}% | {lua_cell} | {ratio} |")
    with open(sys.argv[2], "a") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(out))


if __name__ == "__main__":
    main()
