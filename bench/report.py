#!/usr/bin/env python3
"""Turns a kest_bench run into the project's documents.

  report.py plot RESULTS.json OUT.svg      the growth plot (docs/growth.svg)
  report.py readme SUMMARY.md PAGE.md      puts the 1080p table into docs/performance.md

RESULTS.json is Google Benchmark's JSON output (--benchmark_out), SUMMARY.md
the table kest_bench writes with --summary_out. Python 3 standard library only.
"""
import json
import math
import statistics
import sys
from xml.sax.saxutils import escape

README_BEGIN = "<!-- kest_bench table: begin (./dev bench --readme) -->"
README_END = "<!-- kest_bench table: end -->"


def medians(results):
    """Median real time in ms per benchmark, by the name it was registered
    under: the "median" aggregate where the run was repeated, else the
    median of its runs."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    runs, aggregated = {}, {}
    for b in results["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b["run_name"].split("/min_time:")[0].split("/repeats:")[0].split("/real_time")[0]
        ms = b["real_time"] * scale[b["time_unit"]]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                aggregated[name] = ms
        else:
            runs.setdefault(name, []).append(ms)
    out = {name: statistics.median(times) for name, times in runs.items()}
    out.update(aggregated)
    return out


def net(times, name, copy_name):
    """An operation's own time. A ReduceColor call follows the memcpy that
    restores the frame, timed alone under copy_name and subtracted here; a
    ColorEmboss call needs none (see bench/operations.h)."""
    if name not in times:
        return None
    if name.endswith("/emboss"):
        return times[name]
    if copy_name not in times:
        return None
    return max(times[name] - times[copy_name], 1e-3)


class Panel:
    """One log-log chart inside the SVG."""

    def __init__(self, x, y, width, height, xs, ys, title, xlabel):
        self.x, self.y, self.w, self.h = x, y, width, height
        self.x0, self.x1 = math.log10(xs[0]), math.log10(xs[1])
        self.y0, self.y1 = math.log10(ys[0]), math.log10(ys[1])
        self.title, self.xlabel = title, xlabel
        self.parts = []

    def px(self, value):
        return self.x + (math.log10(value) - self.x0) / (self.x1 - self.x0) * self.w

    def py(self, value):
        return self.y + self.h - (math.log10(value) - self.y0) / (self.y1 - self.y0) * self.h

    def axes(self, xticks, yticks):
        p = self.parts
        p.append(f'<text x="{self.x + self.w / 2}" y="{self.y - 14}" class="title">{escape(self.title)}</text>')
        p.append(f'<rect x="{self.x}" y="{self.y}" width="{self.w}" height="{self.h}" class="frame"/>')
        for value, label in xticks:
            X = self.px(value)
            p.append(f'<line x1="{X:.1f}" y1="{self.y}" x2="{X:.1f}" y2="{self.y + self.h}" class="grid"/>')
            p.append(f'<text x="{X:.1f}" y="{self.y + self.h + 16}" class="tick">{escape(label)}</text>')
        for value in yticks:
            Y = self.py(value)
            label = f"{value:g}"
            p.append(f'<line x1="{self.x}" y1="{Y:.1f}" x2="{self.x + self.w}" y2="{Y:.1f}" class="grid"/>')
            p.append(f'<text x="{self.x - 6}" y="{Y + 4:.1f}" class="ytick">{label}</text>')
        p.append(f'<text x="{self.x + self.w / 2}" y="{self.y + self.h + 36}" class="label">{escape(self.xlabel)}</text>')
        p.append(f'<text x="{self.x - 44}" y="{self.y + self.h / 2}" class="label" '
                 f'transform="rotate(-90 {self.x - 44} {self.y + self.h / 2})">ms per call</text>')

    def line(self, points, colour, dashed, legend_row, legend):
        points = [(x, y) for x, y in points if y is not None]
        if not points:
            return
        path = " ".join(f"{self.px(x):.1f},{self.py(y):.1f}" for x, y in points)
        dash = ' stroke-dasharray="6 4"' if dashed else ""
        self.parts.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"{dash}/>')
        for x, y in points:
            self.parts.append(f'<circle cx="{self.px(x):.1f}" cy="{self.py(y):.1f}" r="2.5" fill="{colour}"/>')
        LX, LY = self.x + 10, self.y + 16 + 16 * legend_row
        self.parts.append(f'<line x1="{LX}" y1="{LY - 4}" x2="{LX + 24}" y2="{LY - 4}" stroke="{colour}" '
                          f'stroke-width="2"{dash}/>')
        self.parts.append(f'<text x="{LX + 30}" y="{LY}" class="legend">{escape(legend)}</text>')


def decades(low, high):
    first, last = math.floor(math.log10(low)), math.ceil(math.log10(high))
    return [10.0 ** e * m for e in range(first, last + 1) for m in (1, 2, 5) if low <= 10.0 ** e * m <= high]


def bounds(values):
    values = [v for v in values if v is not None]
    return 10 ** math.floor(math.log10(min(values))), 10 ** math.ceil(math.log10(max(values)))


def plot(results_path, svg_path):
    with open(results_path) as f:
        results = json.load(f)
    times = medians(results)
    context = results.get("context", {})
    chosen = context.get("chosen_kernel_set", "?")
    cpu = context.get("cpu_model", "?")
    sizes = [2 ** i for i in range(11)]
    large_sizes = [4096, 16384, 65535, 65536, 262144, 1048576]
    frames = [(640, 360), (1280, 720), (1920, 1080), (2560, 1440), (3840, 2160)]

    sets = ["scalar"] + ([chosen] if chosen != "scalar" else [])
    palette_series = []
    for set_name in sets:
        for mode, colour in (("nearest", "#1f77b4"), ("carry", "#d62728")):
            own_sizes = sizes + ([n for n in large_sizes if mode == "nearest" or n <= 65536]
                                 if set_name != "scalar" else [])
            points = [(n, net(times, f"palette/{set_name}/{mode}/{n}", "frame/memcpy")) for n in own_sizes]
            palette_series.append((f"{mode}, {set_name}", colour, set_name == "scalar" and chosen != "scalar", points))
    frame_series = []
    for label, op, colour in (("memcpy", None, "#7f7f7f"), ("ColorEmboss", "emboss", "#2ca02c"),
                              ("nearest, 16 colours", "nearest/16", "#1f77b4"),
                              ("carry, 16 colours", "carry/16", "#d62728")):
        points = []
        for w, h in frames:
            prefix = f"size/{w}x{h}/"
            if op is None:
                points.append((w * h / 1e6, times.get(prefix + "memcpy")))
            else:
                points.append((w * h / 1e6, net(times, f"{prefix}{chosen}/{op}", prefix + "memcpy")))
        frame_series.append((f"{label} ({chosen})" if op else label, colour, op is None, points))

    left = Panel(70, 60, 380, 300, (1, 1048576), bounds([y for *_, pts in palette_series for _, y in pts]),
                 "Growth with palette size, 1920×1080 frame", "palette entries")
    left.axes([(n, f"{n // 1024}K" if n >= 4096 else str(n)) for n in sizes[::2] + [16384, 262144, 1048576]], decades(*bounds([y for *_, pts in palette_series for _, y in pts])))
    for row, (label, colour, dashed, points) in enumerate(palette_series):
        left.line(points, colour, dashed, row, label)
    megapixels = [w * h / 1e6 for w, h in frames]
    right_bounds = bounds([y for *_, pts in frame_series for _, y in pts])
    right = Panel(560, 60, 380, 300, (megapixels[0] * 0.8, megapixels[-1] * 1.25), right_bounds,
                  f"Growth with frame size, kernel set {chosen}", "16:9 frame, 640×360 to 3840×2160")
    right.axes([(m, f"{h}p") for m, (w, h) in zip(megapixels, frames)],
               decades(*right_bounds))
    for row, (label, colour, dashed, points) in enumerate(frame_series):
        right.line(points, colour, dashed, row, label)

    style = ("text{font-family:sans-serif;fill:#222}.title{font-size:14px;text-anchor:middle;font-weight:bold}"
             ".tick{font-size:11px;text-anchor:middle}.ytick{font-size:11px;text-anchor:end}"
             ".label{font-size:12px;text-anchor:middle}.legend{font-size:11px}"
             ".frame{fill:none;stroke:#444}.grid{stroke:#ddd}.note{font-size:11px;text-anchor:middle;fill:#555}")
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="980" height="440" viewBox="0 0 980 440">',
             f"<style>{style}</style>", '<rect width="980" height="440" fill="white"/>']
    parts += left.parts + right.parts
    note = (f"{cpu}; medians; ReduceColor times exclude the memcpy that restores the frame before each call. "
            "Made by ./dev bench --plot from a ./dev bench run.")
    parts.append(f'<text x="490" y="430" class="note">{escape(note)}</text>')
    parts.append("</svg>")
    with open(svg_path, "w") as f:
        f.write("\n".join(parts) + "\n")


def readme(summary_path, readme_path):
    with open(summary_path) as f:
        table = f.read().strip()
    with open(readme_path) as f:
        text = f.read()
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin < 0 or end < begin:
        sys.exit(f"{readme_path}: no '{README_BEGIN}' ... '{README_END}' block to fill")
    text = text[: begin + len(README_BEGIN)] + "\n" + table + "\n" + text[end:]
    with open(readme_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    commands = {"plot": plot, "readme": readme}
    if len(sys.argv) != 4 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2], sys.argv[3])
