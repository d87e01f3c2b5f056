"""The report's numbers for the same data file in pandas and SciPy, as a researcher would write
them, for the benchmark to time beside `PVelmar report`: per participant and session, the PSE,
the illusion, their 95 % intervals, SD and the series apart (practice trials left out); across
the participants, the mean illusion with its interval, the t-test against 0, the effect size d, the
paired test of ascending against descending and the participants 3 scaled MADs from the median.
Both summaries are written as CSV.

usage: pandas_summary.py DATA.csv OUT_FOLDER
"""
import os
import sys

import numpy as np
import pandas as pd
from scipy import stats


def interval(values):
    n = values.count()
    half = stats.t.ppf(0.975, n - 1) * values.std(ddof=1) / np.sqrt(n)
    return values.mean() - half, values.mean() + half


def main():
    path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    d = pd.read_csv(path, keep_default_na=False, na_values=["NA"], dtype={"participant": str, "session": str})
    d = d[d.practice == 0]
    d["pct"] = (d.lower_px - d.upper_px) / d.upper_px * 100

    g = d.groupby(["participant", "session"], sort=False)
    summary = g.agg(n_recorded=("lower_px", "size"), upper_px=("upper_px", "first"), pse_px=("lower_px", "mean"),
                    sd_px=("lower_px", "std"), pse_pct=("pct", "mean"), sd_pct=("pct", "std"),
                    mean_duration_ms=("duration_ms", "mean"))
    half = stats.t.ppf(0.975, summary.n_recorded - 1) / np.sqrt(summary.n_recorded)
    summary["ci_low_px"] = summary.pse_px - half * summary.sd_px
    summary["ci_high_px"] = summary.pse_px + half * summary.sd_px
    summary["ci_low_pct"] = summary.pse_pct - half * summary.sd_pct
    summary["ci_high_pct"] = summary.pse_pct + half * summary.sd_pct
    series = d.groupby(["participant", "session", "series"], sort=False).agg(px=("lower_px", "mean"), pct=("pct", "mean"))
    series = series.unstack("series")
    for s in ("ascending", "descending"):
        summary[f"pse_{s}_px"] = series[("px", s)]
        summary[f"pse_{s}_pct"] = series[("pct", s)]
    summary.to_csv(os.path.join(out, "pandas-summary.csv"))

    people = d.groupby("participant", sort=False)
    study = pd.DataFrame({"illusion_pct": people.pct.mean()})
    by_series = d.groupby(["participant", "series"], sort=False).pct.mean().unstack("series")
    study["ascending_minus_descending_pct"] = by_series.ascending - by_series.descending
    x = study.illusion_pct
    test = stats.ttest_1samp(x, 0)
    low, high = interval(x)
    paired = stats.ttest_rel(by_series.ascending, by_series.descending)
    median = x.median()
    mad = stats.median_abs_deviation(x, scale="normal")
    study["far_out"] = ((x - median).abs() > 3 * mad).astype(int)
    study["mean_illusion_pct"], study["ci_low"], study["ci_high"] = x.mean(), low, high
    study["t"], study["df"], study["p"], study["effect_size_d"] = test.statistic, len(x) - 1, test.pvalue, x.mean() / x.std()
    study["paired_t"], study["paired_p"] = paired.statistic, paired.pvalue
    study.to_csv(os.path.join(out, "pandas-study.csv"))


if __name__ == "__main__":
    main()
