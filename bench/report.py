#!/usr/bin/env python3
"""Turns a kest_bench run into the project's documents.

  report.py plot RESULTS.json OUT.svg      the growth plot (docs/growth.svg)
  report.py kinds RESULTS.json PILLOW.json BASELINE.json OUT.md
                                           the frame-kind table, each goal beside its rows
  report.py baseline RESULTS.json... OUT.json
                                           keeps the least of runs' figures as the baseline of those goals
  report.py readme OUT_DIR PAGE.md         puts OUT_DIR/kinds.md and OUT_DIR/summary.md (the
                                           1080p table) into docs/performance.md

RESULTS.json is Google Benchmark's JSON output (--benchmark_out), PILLOW.json
what bench/pillow_rows.py wrote, BASELINE.json the figures the "no slower"
goals are held to (bench/baseline.json), SUMMARY.md the table kest_bench
writes with --summary_out. Python 3 standard library only.
"""
import json
import math
import os
import statistics
import sys
from xml.sax.saxutils import escape

README_BEGIN = "<!-- kest_bench table: begin (./dev bench --readme) -->"
README_END = "<!-- kest_bench table: end -->"
KINDS_BEGIN = "<!-- kest_bench kinds: begin (./dev bench --readme) -->"
KINDS_END = "<!-- kest_bench kinds: end -->"


def base_name(run_name):
    """The name a benchmark was registered under, without Google Benchmark's suffixes."""
    for suffix in ("/min_time:", "/iterations:", "/repeats:", "/real_time", "/manual_time"):
        run_name = run_name.split(suffix)[0]
    return run_name


def medians(results):
    """Median real time in ms per benchmark, by the name it was registered
    under: the "median" aggregate where the run was repeated, else the
    median of its runs."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    runs, aggregated = {}, {}
    for b in results["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = base_name(b["run_name"])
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


# ---- the frame-kind table ----

MIB = 1 << 20
SCRATCH_CAP = 8 * MIB
SCRATCH_GOAL = "scratch ≤ 8 MiB, freed"
KIND_TITLES = {
    "mosaic-720p": "detailed photo 1280×720",
    "mosaic-1080p": "detailed photo 1920×1080",
    "mosaic-4k": "detailed photo 3840×2160",
    "coffee-1080p": "the bundled photo",
    "flat-1080p": "flat art 1920×1080",
    "ui-1080p": "interface 1920×1080",
    "noise-1080p": "noise 1920×1080",
    "mosaic-216p": "detailed photo 384×216",
}
PHOTO_KINDS = ("mosaic-720p", "mosaic-1080p", "mosaic-4k", "coffee-1080p")
# Within this share of the baseline counts as no slower. The baseline is
# another run, and on a shared machine the same code's single calls came out
# up to 1.24x apart between two runs (1.5x with a build running beside one):
# the check catches a loop that got much slower, not a few per cent.
BASELINE_TOLERANCE = 1.25


def kind_runs(results):
    """Per kind row: its best single call (ms), its counters, and any error."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    best, counters, errors = {}, {}, {}
    for b in results["benchmarks"]:
        name = base_name(b["run_name"])
        if not name.startswith("kind/"):
            continue
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("run_type") != "iteration":
            continue
        ms = b["real_time"] * scale[b["time_unit"]]
        best[name] = min(ms, best.get(name, ms))
        counters[name] = {k: b[k] for k in ("entries", "exact", "scratch_peak_bytes", "scratch_left_bytes") if k in b}
    return best, counters, errors


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt_ms(ms):
    if ms is None:
        return "–"
    return f"{ms:.2f} ms" if ms < 10 else (f"{ms:.1f} ms" if ms < 100 else f"{ms:.0f} ms")


def fmt_x(value):
    if value is None:
        return "–"
    return f"{value:.2f}×" if value < 10 else (f"{value:.1f}×" if value < 100 else f"{value:.0f}×")


def fmt_mib(facts):
    if not facts or "scratch_peak_bytes" not in facts:
        return "–"
    text = f"{facts['scratch_peak_bytes'] / MIB:.2f}"
    if facts.get("scratch_left_bytes"):
        text += f" (left {facts['scratch_left_bytes'] / MIB:.2f})"
    return text


class Goal:
    """One goal on one row: its text, the measured value, whether it is met."""

    def __init__(self, text, value, met):
        self.text, self.value, self.met = text, value, met

    def cell(self):
        if self.value is None:
            return f"{self.text}: not measured"
        return f"{self.text} {self.value}" if self.met else f"**{self.text} missed: {self.value}**"


def row_goals(kind, palette, size, nearest, carry, plain, pillow, paired, facts, exact):
    """The goals that apply to one frame and palette, measured from the run;
    `paired` is kest's nearest timed in turns with Pillow's `pillow`. The
    list of goals is here and nowhere else."""
    goals = []
    both_ran = nearest is not None and carry is not None
    goals.append(Goal("exact", "every byte" if exact else "not exact or not run", exact))
    if size in (16, 64, 256, 4096):
        value = ratio(carry, nearest)
        goals.append(Goal("carry ≤ 3× nearest", fmt_x(value) if value else None, value is not None and value <= 3))
    if kind in PHOTO_KINDS and size in (64, 256) and not palette.startswith("colours"):
        value = ratio(pillow, paired)
        goals.append(Goal("Pillow ÷ kest ≥ 1", f"{value:.2f}" if value else None, value is not None and value >= 1))
    if kind == "noise-1080p" and size == 256:
        for mode, own in (("nearest", nearest), ("carry", carry)):
            value = ratio(plain.get(mode), own)
            goals.append(Goal(f"{mode} ≥ 30× plain", fmt_x(value) if value else None, value is not None and value >= 30))
    if kind in ("flat-1080p", "ui-1080p") and size in (16, 256):
        need = 60 if size == 16 else 200
        value = ratio(plain.get("nearest"), nearest)
        goals.append(Goal(f"nearest ≥ {need}× plain", fmt_x(value) if value else None,
                          value is not None and value >= need))
    peaks = [f for f in facts if f and "scratch_peak_bytes" in f]
    if peaks:
        worst = max(f["scratch_peak_bytes"] for f in peaks)
        freed = all(not f.get("scratch_left_bytes") for f in peaks)
        goals.append(Goal(SCRATCH_GOAL, f"{worst / MIB:.2f} MiB" + ("" if freed else ", not freed"),
                          worst <= SCRATCH_CAP and freed and len(peaks) == 2 and both_ran))
    return goals


def kind_title(kind):
    if kind in KIND_TITLES:
        return KIND_TITLES[kind]
    if kind.startswith("mosaic-") and kind.endswith("px"):
        return f"detailed photo, {int(kind[7:-2]):,} pixels in a row"
    return kind


def palette_title(palette, entries):
    family, size = palette.split("-")
    label = {"fixed": "fixed", "own": "own median cut", "colours": "its colours", "edge": "its colours"}[family]
    text = f"{label} {size}"
    if entries is not None and int(entries) != int(size):
        text += f" ({int(entries)} entries)"
    return text


def baseline_rows(times, baseline, chosen):
    """The goals held to figures measured before the engine work: 2-16 entries
    on the bundled photo through Lua, and the growth to a million entries.
    A growth row of the set the baseline's CPU chose then is held to the set
    this run's CPU chose: what a script on that machine got then and gets now
    (a set added since, as AVX-512 was, is not timed under the old one's name)."""
    out, goals = [], []
    for name, title in baseline.get("rows", {}).items():
        now = net(times, name, "frame/memcpy")
        parts = name.split("/")
        if now is None and parts[0] == "palette" and len(parts) == 4 and parts[1] != chosen:
            now = net(times, "/".join([parts[0], chosen] + parts[2:]), "frame/memcpy")
            if now is not None:
                title = title.replace(f"(`{parts[1]}` called directly)",
                                      f"(`{parts[1]}` then, `{chosen}` now, called directly)")
        then = baseline["times"].get(name)
        value = ratio(now, then)
        met = value is not None and value <= BASELINE_TOLERANCE
        goals.append(met)
        verdict = "met" if met else ("**missed**" if now is not None else "**not measured in this run**")
        out.append(f"| {title} | {fmt_ms(then)} | {fmt_ms(now)} | {fmt_x(value)} | {verdict} |")
    return out, goals


def baseline_names(chosen):
    """The calls held to "no slower than before": 2 and 16 entries on the bundled
    photo through Lua, and the chosen set's growth to a million entries."""
    names = {}
    for mode in ("nearest", "carry"):
        for size in (2, 16):
            names[f"frame/lua/{mode}/{size}"] = f"{mode}, {size} entries, the bundled photo, through Lua"
    for mode, sizes in (("nearest", (4096, 16384, 65535, 65536, 262144, 1048576)), ("carry", (4096, 16384, 65535, 65536))):
        for size in sizes:
            names[f"palette/{chosen}/{mode}/{size}"] = f"{mode}, {size:,} entries, 1920×1080 (`{chosen}` called directly)"
    return names


def baseline(*paths):
    """The least of each call's figures over one or more runs."""
    *results_paths, out_path = paths
    kept, context = {}, {}
    for path in results_paths:
        with open(path) as f:
            results = json.load(f)
        times = medians(results)
        context = results.get("context", {})
        names = baseline_names(context.get("chosen_kernel_set", "?"))
        for name in names:
            value = net(times, name, "frame/memcpy")
            if value is not None and (kept.get(name) is None or value < kept[name]):
                kept[name] = value
    with open(out_path, "w") as f:
        json.dump({"measured": f"a run of {context.get('date', '?')[:10]} on {context.get('cpu_model', '?')}",
                   "rows": names, "times": kept}, f, indent=1)


def kinds(results_path, pillow_path, baseline_path, out_path):
    with open(results_path) as f:
        results = json.load(f)
    pillow = {"rows": {}}
    if os.path.exists(pillow_path):
        with open(pillow_path) as f:
            pillow = json.load(f)
    baseline = {}
    if os.path.exists(baseline_path):
        with open(baseline_path) as f:
            baseline = json.load(f)
    best, counters, errors = kind_runs(results)
    context = results.get("context", {})
    rows = []  # (kind, palette): the kinds in KIND_TITLES' order, each's palettes by size, fixed before own
    for name in list(best) + list(errors):
        parts = name.split("/")
        if len(parts) == 4 and (parts[1], parts[2]) not in rows:
            rows.append((parts[1], parts[2]))
    kind_order = list(KIND_TITLES)
    prefix_order = ("fixed", "own", "colours", "edge")

    def row_order(row):
        kind, palette = row
        prefix, size = palette.split("-")[0], int(palette.split("-")[1])
        return (kind_order.index(kind) if kind in kind_order else len(kind_order), kind,
                prefix == "edge", size, prefix_order.index(prefix) if prefix in prefix_order else len(prefix_order))

    # The run takes the rows' calls in random order among each other.
    rows.sort(key=row_order)
    lines = [
        f"CPU: {context.get('cpu_model', '?')}; kernel set `{context.get('chosen_kernel_set', '?')}`; "
        f"{context.get('compiler', '')}. Every figure is from one `./dev bench` run: kest through Lua, the best "
        f"of 9 single calls; Pillow {pillow.get('pillow', '?')} `quantize(palette=..., dither=NONE)` on the same "
        f"frames and palettes, timed after the run in {pillow.get('rounds', '?')} rounds that take turns with "
        f"kest_bench runs of the same nearest rows, both sides of a round on one processor: Pillow ÷ kest is "
        f"Pillow's best of "
        f"{pillow.get('runs', '?')} calls over the rounds against kest's best of {pillow.get('kest_runs', '?')} "
        "in the same rounds. "
        "Each kest row's output was checked against the plain reference loop's, and its scratch memory counted "
        "through the allocator hook (peak MiB alive during the call, nearest / carry). Pillow is approximate: "
        "beside its ratio, the share of sampled pixels it gives the exact entry. "
        "“× plain”: the plain reference loop's best of 9 on the same call, divided by kest's.",
        "",
        "| frame | palette | nearest | carry | carry ÷ nearest | × plain (nearest / carry) | Pillow ÷ kest nearest "
        "| scratch MiB | exact | goals |",
        "|---|---|--:|--:|--:|--:|--:|--:|---|---|",
    ]
    edge_lines = ["| entries | frame | nearest | carry | carry ÷ nearest | scratch MiB | exact |",
                  "|--:|---|--:|--:|--:|--:|---|"]
    tally = {}  # goal text: [met or not, a row each]
    for kind, palette in rows:
        names = {mode: f"kind/{kind}/{palette}/{mode}" for mode in ("nearest", "carry")}
        nearest, carry = best.get(names["nearest"]), best.get(names["carry"])
        plain = {mode: best.get(names[mode] + "/plain") for mode in names}
        facts = [counters.get(names[mode]) for mode in ("nearest", "carry")]
        exact = all(f and f.get("exact") == 1 for f in facts) and not any(n in errors for n in names.values())
        entries = next((f["entries"] for f in facts if f and "entries" in f), None)
        size = int(palette.split("-")[1])
        scratch = f"{fmt_mib(facts[0])} / {fmt_mib(facts[1])}"
        if palette.startswith("edge"):
            edge_lines.append(f"| {size} | {kind_title(kind)} | {fmt_ms(nearest)} | {fmt_ms(carry)} | "
                              f"{fmt_x(ratio(carry, nearest))} | {scratch} | {'yes' if exact else '**no**'} |")
            tally.setdefault("exact", []).append(exact)
            continue
        pillow_row = pillow["rows"].get(names["nearest"], {})
        # kest's nearest timed in turns with Pillow's: the pair its ratio is made of.
        pillow_best, paired = pillow_row.get("best_ms"), pillow_row.get("kest_best_ms")
        exact = exact and pillow_row.get("kest_exact", True)
        pillow_cell = "–"
        if pillow_best and paired:
            pillow_cell = f"{pillow_best / paired:.2f} ({pillow_row.get('exact_share', 0) * 100:.0f}% exact)"
        goals = row_goals(kind, palette, size, nearest, carry, plain, pillow_best, paired, facts, exact)
        for goal in goals:
            tally.setdefault(goal.text, []).append(goal.met)
        shown = [g for g in goals if g.text not in ("exact", SCRATCH_GOAL)]
        checks = {g.text: g for g in goals}
        scratch += "" if checks.get(SCRATCH_GOAL) and checks[SCRATCH_GOAL].met else " **over the cap or not freed**"
        plain_cell = " / ".join(fmt_x(ratio(plain[m], best.get(names[m]))) if plain[m] else "–" for m in names)
        lines.append(
            f"| {kind_title(kind)} | {palette_title(palette, entries)} | {fmt_ms(nearest)} | "
            f"{fmt_ms(carry)} | {fmt_x(ratio(carry, nearest))} | {plain_cell} | "
            f"{pillow_cell} | {scratch} | "
            f"{'yes' if exact else '**no**'} | " + "; ".join(g.cell() for g in shown) + " |")
    base_lines, base_goals = baseline_rows(medians(results), baseline, context.get("chosen_kernel_set", "?"))
    if base_goals:
        tally["no slower than before"] = base_goals
    out = lines + ["", "At the palette sizes on either side of each of the dispatch's thresholds "
                   "(`kDispatchEdgeSizes` in `bench/kind_rows.h`), the same figures:", ""] + edge_lines
    if base_lines:
        out += ["", f"Held to the figures of {baseline.get('measured', 'an earlier run')} (medians; within "
                f"{round((BASELINE_TOLERANCE - 1) * 100)}% counts as no slower):", "",
                "| call | then | now | now ÷ then | goal |", "|---|--:|--:|--:|---|"] + base_lines
    stale = pillow.get("stale_palettes") or []
    if stale:
        out += ["", "**The median-cut palettes " + ", ".join(stale) + " no longer match their frames.**"]
    if errors:
        out += ["", "Rows that failed: " + "; ".join(f"`{n}`: {e}" for n, e in sorted(errors.items()))]
    summary = ["| goal | rows that meet it |", "|---|--:|"]
    for text, marks in tally.items():
        summary.append(f"| {text} | {sum(marks)} of {len(marks)} |")
    out = summary + [""] + out
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(out))


def fill_block(text, begin_mark, end_mark, table, page):
    begin, end = text.find(begin_mark), text.find(end_mark)
    if begin < 0 or end < begin:
        sys.exit(f"{page}: no '{begin_mark}' ... '{end_mark}' block to fill")
    return text[: begin + len(begin_mark)] + "\n" + table + "\n" + text[end:]


def readme(out_dir, readme_path):
    with open(readme_path) as f:
        text = f.read()
    for name, begin_mark, end_mark in (("summary.md", README_BEGIN, README_END), ("kinds.md", KINDS_BEGIN, KINDS_END)):
        with open(os.path.join(out_dir, name)) as f:
            text = fill_block(text, begin_mark, end_mark, f.read().strip(), readme_path)
    with open(readme_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    commands = {"plot": (plot, 2), "readme": (readme, 2), "kinds": (kinds, 4), "baseline": (baseline, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or (
            len(sys.argv) != 2 + commands[sys.argv[1]][1] and not (sys.argv[1] == "baseline" and len(sys.argv) > 4)):
        sys.exit(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])
