"""bench/report.py's Pillow column: Pillow's best against kest's best timed
in the same rounds (pillow.json's kest_best_ms), not against the main run's
nearest figure, which was timed minutes earlier; and a row whose kest calls
in those rounds were not exact is not counted as exact.

python3 bench_report_pairing.py SOURCE_DIR WORK_DIR
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "bench"))
import report  # noqa: E402

WORK = sys.argv[2]
os.makedirs(WORK, exist_ok=True)


def call(name, ms, exact=1):
    return {"name": name, "run_name": name + "/iterations:1/repeats:9/manual_time", "run_type": "iteration",
            "real_time": ms, "time_unit": "ms", "entries": 64, "exact": exact,
            "scratch_peak_bytes": 1 << 20, "scratch_left_bytes": 0}


def table_line(main_nearest, paired, pillow, paired_exact):
    """The detailed 1080p photo's fixed-64 row of the table report.py makes."""
    row = "kind/mosaic-1080p/fixed-64"
    results = {"context": {"cpu_model": "test", "chosen_kernel_set": "avx2"},
               "benchmarks": [call(row + "/nearest", main_nearest), call(row + "/carry", 2 * main_nearest)]}
    pillow_rows = {"pillow": "test", "rounds": 5, "runs": 15, "kest_runs": 45, "stale_palettes": [],
                   "rows": {row + "/nearest": {"best_ms": pillow, "median_ms": pillow, "exact_share": 0.8,
                                               "kest_best_ms": paired, "kest_exact": paired_exact}}}
    paths = [os.path.join(WORK, name) for name in ("results.json", "pillow.json", "baseline.json", "kinds.md")]
    for path, content in zip(paths, (results, pillow_rows, {})):
        with open(path, "w") as f:
            json.dump(content, f)
    report.kinds(*paths)
    with open(paths[3]) as f:
        lines = [line for line in f if line.startswith("| detailed photo 1920×1080 | fixed 64 |")]
    assert len(lines) == 1, lines
    return [cell.strip() for cell in lines[0].split("|")]


# Cells: 0 empty, 1 frame, 2 palette, 3 nearest, ..., 7 Pillow ÷ kest, 8 scratch, 9 exact, 10 goals.
CASES = [
    # main nearest, paired kest, Pillow, paired exact: Pillow cell, exact cell, goal met
    (4.0, 2.0, 3.0, True, "1.50 (80% exact)", "yes", True),
    (2.0, 4.0, 3.0, True, "0.75 (80% exact)", "yes", False),
    (4.0, 2.0, 3.0, False, "1.50 (80% exact)", "**no**", True),
]
failures = 0
for main_nearest, paired, pillow, paired_exact, want_cell, want_exact, want_met in CASES:
    cells = table_line(main_nearest, paired, pillow, paired_exact)
    met = "Pillow ÷ kest ≥ 1 " in cells[10] and "missed" not in cells[10].split("Pillow ÷ kest")[1]
    got = (cells[7], cells[9], met)
    want = (want_cell, want_exact, want_met)
    if got != want:
        print(f"FAIL: nearest {main_nearest}, paired {paired}, Pillow {pillow}, exact {paired_exact}: "
              f"got {got}, want {want}", file=sys.stderr)
        failures += 1
sys.exit(1 if failures else 0)
