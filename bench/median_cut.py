"""Pillow's median cut of each frame kind, as the palettes the benchmark
gives each frame of its own: assets/pal_mc_<kind>_<size>.hex, one RRGGBB a
line in Pillow's order, for 16, 64 and 256 colours (fewer where the frame has
fewer colours).

python3 bench/median_cut.py FRAMES_FOLDER [--check]

FRAMES_FOLDER holds the frames kest_bench --write_frames wrote. With --check
nothing is written: the committed palettes are compared with a fresh median
cut, and any that differ (a frame changed since they were made) are named
and the exit status is 1.
"""
import os
import sys

from PIL import Image

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
KINDS = ["mosaic-720p", "mosaic-1080p", "mosaic-4k", "coffee-1080p", "flat-1080p", "ui-1080p", "noise-1080p"]
SIZES = [16, 64, 256]


def asset_name(kind, size):
    # The bundled photo's palettes were made before the frame kinds, under its own name.
    stem = "coffee" if kind == "coffee-1080p" else kind
    return os.path.join(ASSETS, f"pal_mc_{stem}_{size}.hex")


def median_cut(image, size):
    reduced = image.quantize(colors=size, method=Image.Quantize.MEDIANCUT)
    used = len(reduced.getcolors(256))
    flat = reduced.getpalette()[: 3 * used]
    return [f"{flat[i]:02X}{flat[i + 1]:02X}{flat[i + 2]:02X}" for i in range(0, len(flat), 3)]


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--check"):
        sys.exit(__doc__)
    check = len(sys.argv) == 3
    stale = []
    for kind in KINDS:
        image = Image.open(os.path.join(sys.argv[1], kind + ".png")).convert("RGB")
        for size in SIZES:
            text = "\n".join(median_cut(image, size)) + "\n"
            path = asset_name(kind, size)
            if check:
                if not os.path.exists(path) or open(path).read() != text:
                    stale.append(os.path.basename(path))
            else:
                with open(path, "w") as f:
                    f.write(text)
    if stale:
        print("median-cut palettes that no longer match their frames: " + ", ".join(stale) +
              " (make them again with ./dev bench --median-cut)", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
