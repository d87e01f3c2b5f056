"""The summary CSV against the same numbers worked out here, from the data files, with SciPy:
the mean, the SD, the t interval, the series apart, the percentages of the upper bar (exactly
rounded), and the PSE, its interval and the upper bar in degrees of visual angle where a run's
screen and distance were measured.

usage: check_statistics.py PVELMAR FILE.csv...
"""
import csv
import math
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np
from scipy import stats


def runs_of(paths):
    """Rows by (participant, session, run); a trial number that does not go up starts a run, and
    a trial seen before (the same number and start time) is dropped and counted on its run."""
    runs, last, seen, repeats = {}, {}, {}, {}
    for path in paths:
        with open(path, newline="", encoding="utf-8") as f:
            for row in csv.DictReader(f):
                key = (row["participant"], row["session"])
                trial = (*key, row["trial"], row["started_at"])
                if trial in seen:
                    repeats[seen[trial]] = repeats.get(seen[trial], 0) + 1
                    continue
                run = last.get(key, (0, None))
                if run[1] is None or int(row["trial"]) <= run[1]:
                    run = (run[0] + 1, None)
                last[key] = (run[0], int(row["trial"]))
                runs.setdefault((*key, str(run[0])), []).append(row)
                seen[trial] = (*key, str(run[0]))
    return runs, repeats


def series_of(row):
    if row.get("series", "NA") != "NA":
        return row["series"]
    start = int(row["adjustment_start"])
    return "ascending" if start < 0 else "descending" if start > 0 else "equal"


def angle(px, px_per_mm, distance_mm):
    """The angle at the eye between the two ends of a bar of Px pixels centred in front of it, in
    degrees: from the cosine of the angle between the rays to its ends."""
    half = px / px_per_mm / 2
    return math.degrees(math.acos((distance_mm ** 2 - half ** 2) / (distance_mm ** 2 + half ** 2)))


def only_value(rows, column):
    """The one value a column has in every row, as a number; None for NA or values that differ."""
    values = {r.get(column, "NA") for r in rows}
    return float(values.pop()) if len(values) == 1 and "NA" not in values else None


def expected(rows, repeats):
    recorded = [r for r in rows if r.get("practice", "0") != "1"]
    lower = np.array([float(r["lower_px"]) for r in recorded])
    upper = np.array([float(r["upper_px"]) for r in recorded])
    pct = (lower - upper) / upper * 100
    n = len(recorded)
    e = {"n_recorded": n, "n_practice": len(rows) - n, "n_repeats_dropped": repeats,
         "upper_px": upper[0] if len(set(upper)) == 1 else None,
         "upper_varies": int(len(set(upper)) > 1),
         "pse_px": lower.mean(), "pse_pct": pct.mean(), "sd_px": np.std(lower, ddof=1) if n > 1 else None,
         "mean_duration_ms": np.mean([float(r["duration_ms"]) for r in recorded]),
         "mean_presses": np.mean([float(r["shorter_presses"]) + float(r["longer_presses"]) for r in recorded])}
    for name, values in (("px", lower), ("pct", pct)):
        low, high = stats.t.interval(0.95, n - 1, loc=values.mean(), scale=stats.sem(values)) if n > 1 else (None, None)
        e["ci_low_" + name], e["ci_high_" + name] = low, high
    for series in ("ascending", "descending"):
        chosen = [i for i, r in enumerate(recorded) if series_of(r) == series]
        e["n_" + series] = len(chosen)
        e[f"pse_{series}_px"] = lower[chosen].mean() if chosen else None
        e[f"pse_{series}_pct"] = pct[chosen].mean() if chosen else None
    e["n_equal"] = sum(series_of(r) == "equal" for r in recorded)
    px_per_mm, distance = only_value(recorded, "px_per_mm"), only_value(recorded, "viewing_distance_mm")
    e["px_per_mm"], e["viewing_distance_mm"] = px_per_mm, distance
    measured = px_per_mm is not None and distance is not None
    for column, px in (("pse_deg", e["pse_px"]), ("ci_low_deg", e["ci_low_px"]), ("ci_high_deg", e["ci_high_px"]),
                       ("upper_deg", e["upper_px"])):
        e[column] = angle(px, px_per_mm, distance) if measured and px is not None else None
    return e


def main():
    pvelmar, files = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as out:
        done = subprocess.run([pvelmar, "report", *files, "--out", out], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"the report failed ({done.returncode}): {done.stderr}")
        with open(os.path.join(out, "pvelmar-summary.csv"), newline="", encoding="utf-8") as f:
            summary = {(r["participant"], r["session"], r["run"]): r for r in csv.DictReader(f)}

    runs, repeats = runs_of(files)
    problems = []
    if set(summary) != set(runs):
        problems.append(f"runs {sorted(summary)} where the files have {sorted(runs)}")
    for key in sorted(set(summary) & set(runs)):
        # With one upper bar the illusion is the double nearest its exact value, in the fewest
        # digits that read back to it: no rounding noise (0.3125, never 0.3124999999999991).
        recorded = [r for r in runs[key] if r.get("practice", "0") != "1"]
        if recorded and summary[key]["upper_varies"] == "0" and int(recorded[0]["upper_px"]) != 0:
            upper = int(recorded[0]["upper_px"])
            exact = Fraction(100 * sum(int(r["lower_px"]) - upper for r in recorded), upper * len(recorded))
            if summary[key]["pse_pct"] != repr(float(exact)).removesuffix(".0"):
                problems.append(f"{key} pse_pct: the report writes {summary[key]['pse_pct']} for {float(exact)!r}")
        for column, want in expected(runs[key], repeats.get(key, 0)).items():
            got = summary[key][column]
            if want is None:
                ok = got == "NA"
            else:
                ok = got != "NA" and math.isclose(float(got), float(want), rel_tol=1e-9, abs_tol=1e-9)
            if not ok:
                problems.append(f"{key} {column}: the report says {got}, SciPy {want}")
    print(f"{len(runs)} runs checked")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
