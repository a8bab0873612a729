#!/usr/bin/env python3
"""How good image.palette's colours are, next to Pillow's median cut.

    python3 bench/palette_quality.py KEST_HOST IMAGE.png...

For each image and n = 16, 64, 256: Pillow's palette
(Image.quantize(colors=n, method=MEDIANCUT), the entries its result uses)
and image.palette(img, n), each applied with kest.anm.ReduceColor mode 0;
prints the mean L1 distance per pixel (sum of absolute channel differences,
0 to 765) as a Markdown table. Needs Pillow (Debian: python3-pil).
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

SIZES = (16, 64, 256)
HERE = os.path.dirname(os.path.abspath(__file__))


def pillow_palette(path, n):
    rgb = Image.open(path).convert("RGB")
    quantized = rgb.quantize(colors=n, method=Image.Quantize.MEDIANCUT)
    flat = quantized.getpalette()
    used = sorted(index for _, index in quantized.getcolors(maxcolors=256))
    return ["%02X%02X%02X" % tuple(flat[3 * i:3 * i + 3]) for i in used]


def main():
    host, images = sys.argv[1], sys.argv[2:]
    rows = []
    for path in images:
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as palettes:
            for n in SIZES:
                palettes.write("%d %s\n" % (n, " ".join(pillow_palette(path, n))))
        try:
            out = subprocess.run([host, os.path.join(HERE, "palette_quality.lua"), path, palettes.name],
                                 check=True, capture_output=True, text=True).stdout
        finally:
            os.unlink(palettes.name)
        size = "%d×%d" % Image.open(path).size
        for line in out.strip().split("\n"):
            n, theirs_count, theirs, ours_count, ours, ms = line.split()
            rows.append((os.path.basename(path), size, n, theirs_count, float(theirs), ours_count, float(ours),
                         float(ms)))
    print("| image | size | n | Pillow median cut | image.palette | ours ÷ Pillow | image.palette time |")
    print("|---|---|--:|--:|--:|--:|--:|")
    for name, size, n, tc, theirs, oc, ours, ms in rows:
        counts = "" if tc == n and oc == n else " (%s / %s colours)" % (tc, oc)
        print("| %s | %s | %s%s | %.2f | %.2f | %.2f | %.0f ms |" % (name, size, n, counts, theirs, ours,
                                                                    ours / theirs, ms))
    for n in SIZES:
        ratios = [ours / theirs for _, _, m, _, theirs, _, ours, _ in rows if m == str(n)]
        print("\nn = %d: ours ÷ Pillow from %.2f to %.2f, mean %.2f" % (n, min(ratios), max(ratios),
                                                                         sum(ratios) / len(ratios)), end="")
    print()


if __name__ == "__main__":
    main()
