"""The study CSV and page against the same numbers worked out here with SciPy: each participant's
PSE and illusion over all of their recorded trials of the study (every session and run), the
mean illusion with its t interval, the one-sample t-test against 0 and the effect size d, ascending
against descending with the paired test, and the participants flagged by 3 scaled MADs from the
median. A participant's numbers are the double nearest their exact value (no rounding noise),
written with the fewest digits that read back to it.

usage: check_study.py PVELMAR FILE.csv...
"""
import csv
import glob
import math
import os
import subprocess
import sys
import tempfile
from fractions import Fraction
from html.parser import HTMLParser

import numpy as np
from scipy import stats


def participants_of(paths):
    """Rows by study, then participant, in the order first seen; repeated trials counted once."""
    studies, seen = {}, set()
    for path in paths:
        with open(path, newline="", encoding="utf-8") as f:
            for row in csv.DictReader(f):
                key = (row["participant"], row["session"], row["trial"], row["started_at"])
                if key in seen:
                    continue
                seen.add(key)
                studies.setdefault(row["study"], {}).setdefault(row["participant"], []).append(row)
    return studies


def exact_illusion(rows):
    """The mean of 100 · (lower − upper) / upper, as an exact fraction."""
    return sum(Fraction(100 * (int(r["lower_px"]) - int(r["upper_px"])), int(r["upper_px"])) for r in rows) / len(rows)


def expected(rows_by_participant):
    people = {}
    for name, rows in rows_by_participant.items():
        recorded = [r for r in rows if r["practice"] != "1"]
        p = {"n_recorded": len(recorded), "n_practice": len(rows) - len(recorded),
             "n_sessions": len({r["session"] for r in rows}), "pse_px": None, "illusion_pct": None,
             "illusion_ascending_pct": None, "illusion_descending_pct": None, "ascending_minus_descending_pct": None}
        if recorded:
            p["pse_px"] = Fraction(sum(int(r["lower_px"]) for r in recorded), len(recorded))
            p["illusion_pct"] = exact_illusion(recorded)
            for series in ("ascending", "descending"):
                chosen = [r for r in recorded if r["series"] == series]
                p[f"illusion_{series}_pct"] = exact_illusion(chosen) if chosen else None
            if p["illusion_ascending_pct"] is not None and p["illusion_descending_pct"] is not None:
                p["ascending_minus_descending_pct"] = float(p["illusion_ascending_pct"]) - float(
                    p["illusion_descending_pct"])
        people[name] = p

    names = [n for n, p in people.items() if p["illusion_pct"] is not None]
    x = np.array([float(people[n]["illusion_pct"]) for n in names])
    study = {"n_participants": len(people), "n_tested": len(x)}
    test = stats.ttest_1samp(x, 0)
    low, high = stats.t.interval(0.95, len(x) - 1, loc=x.mean(), scale=stats.sem(x))
    study.update({"mean_illusion_pct": x.mean(), "sd_illusion_pct": np.std(x, ddof=1), "ci_low_illusion_pct": low,
                  "ci_high_illusion_pct": high, "t": test.statistic, "df": len(x) - 1, "p": test.pvalue,
                  "effect_size_d": x.mean() / np.std(x, ddof=1)})
    both = [n for n in names if people[n]["ascending_minus_descending_pct"] is not None]
    asc = np.array([float(people[n]["illusion_ascending_pct"]) for n in both])
    desc = np.array([float(people[n]["illusion_descending_pct"]) for n in both])
    diff = asc - desc
    paired = stats.ttest_rel(asc, desc)
    low, high = stats.t.interval(0.95, len(diff) - 1, loc=diff.mean(), scale=stats.sem(diff))
    study.update({"n_paired": len(both), "mean_ascending_minus_descending_pct": diff.mean(),
                  "sd_ascending_minus_descending_pct": np.std(diff, ddof=1),
                  "ci_low_ascending_minus_descending_pct": low, "ci_high_ascending_minus_descending_pct": high,
                  "paired_t": paired.statistic, "paired_df": len(diff) - 1, "paired_p": paired.pvalue,
                  "paired_effect_size_d": diff.mean() / np.std(diff, ddof=1)})
    median = np.median(x)
    mad = stats.median_abs_deviation(x, scale="normal")
    study.update({"median_illusion_pct": median, "mad_illusion_pct": mad})
    for n, p in people.items():
        p["far_out"] = int(p["illusion_pct"] is not None and abs(float(p["illusion_pct"]) - median) > 3 * mad)
    return people, study


def same(got, want):
    if want is None:
        return got == "NA"
    if got == "NA":
        return False
    if isinstance(want, Fraction):
        # The nearest double, in its shortest form: what Python's repr writes too.
        return float(got) == float(want) and got == repr(float(want)).removesuffix(".0")
    return math.isclose(float(got), float(want), rel_tol=1e-9, abs_tol=1e-12)


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.circles, self.text, self.fonts = 0, "", []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "circle":
            self.circles += 1
        if "font-family" in attrs:
            self.fonts.append(attrs["font-family"])

    def handle_data(self, data):
        self.text += data


def main():
    pvelmar, files = sys.argv[1], sys.argv[2:]
    problems = []
    studies = participants_of(files)
    with tempfile.TemporaryDirectory() as out:
        done = subprocess.run([pvelmar, "report", *files, "--out", out], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"the report failed ({done.returncode}): {done.stderr}")
        for study, rows in studies.items():
            table = os.path.join(out, f"pvelmar-study-{study}.csv")
            if not os.path.exists(table):
                problems.append(f"no CSV for the study {study}: {sorted(os.listdir(out))}")
                continue
            with open(table, newline="", encoding="utf-8") as f:
                got = list(csv.DictReader(f))
            people, numbers = expected(rows)
            if [g["participant"] for g in got] != list(people):
                problems.append(f"{study}: participants {[g['participant'] for g in got]}, the files have {list(people)}")
                continue
            for g in got:
                for column, want in {**people[g["participant"]], **numbers}.items():
                    if not same(g[column], want):
                        problems.append(f"{study} {g['participant']} {column}: the report says {g[column]}, "
                                        f"SciPy {float(want) if want is not None else None}")
                if "3 MAD" not in g["far_out_rule"]:
                    problems.append(f"{study}: the rule is not named: {g['far_out_rule']!r}")

            page = Page()
            with open(os.path.join(out, got[0]["page"]), encoding="utf-8") as f:
                page.feed(f.read())
            if page.circles != numbers["n_tested"]:
                problems.append(f"{study}: {page.circles} points in the plot for {numbers['n_tested']} participants")
            mean = f"{numbers['mean_illusion_pct']:+.2f} %"
            for text in (mean, f"t({numbers['df']}) = {numbers['t']:.2f}", "3 MAD", *people):
                if text not in page.text:
                    problems.append(f"{study}: the page does not say {text!r}")
            if not page.fonts or not all(f.replace(" ", "").endswith(",sans-serif") for f in page.fonts):
                problems.append(f"{study}: the plot's faces end in no generic family: {page.fonts}")
        print(f"{len(studies)} studies checked")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
