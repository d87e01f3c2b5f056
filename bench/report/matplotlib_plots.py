"""The report's plots for the same data file drawn with matplotlib, for the benchmark to time
beside `PVelmar report`: for each participant and session the setting in each trial (practice
apart, the upper bar and the PSE), the settings by starting length and ascending against
descending; and the study's plot of the participants' illusions with the mean and its interval.
Each figure is saved as SVG, as the report's pages hold them.

usage: matplotlib_plots.py DATA.csv OUT_FOLDER
"""
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy import stats  # noqa: E402


def main():
    path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    d = pd.read_csv(path, keep_default_na=False, na_values=["NA"], dtype={"participant": str, "session": str})
    d["pct"] = (d.lower_px - d.upper_px) / d.upper_px * 100
    for (participant, session), rows in d.groupby(["participant", "session"], sort=False):
        recorded, practice = rows[rows.practice == 0], rows[rows.practice == 1]
        pse = recorded.lower_px.mean()
        fig, axes = plt.subplots(1, 3, figsize=(16.8, 3.4))
        ax = axes[0]
        ax.plot(recorded.trial, recorded.lower_px, "o-", ms=3, label="lower bar (recorded)")
        ax.plot(practice.trial, practice.lower_px, "o", color="grey", ms=3, label="practice (not counted)")
        ax.step(rows.trial, rows.upper_px, "r--", where="mid", label="upper bar")
        ax.axhline(pse, color="k", ls=":", label="PSE")
        low, high = recorded.lower_px.min(), recorded.lower_px.max()
        ax.set_ylim(min(low, recorded.upper_px.min()) - 5, max(high, recorded.upper_px.max()) + 5)
        ax.set_title("Setting in each trial")
        ax.legend(fontsize=7)
        starts = sorted(recorded.start.unique(), key=lambda s: float(str(s).rstrip("%")))
        axes[1].boxplot([recorded.lower_px[recorded.start == s] for s in starts], labels=starts)
        axes[1].set_title("Settings by starting length")
        series = ["ascending", "descending"]
        axes[2].boxplot([recorded.lower_px[recorded.series == s] for s in series], labels=series)
        axes[2].set_title("Ascending against descending")
        fig.savefig(os.path.join(out, f"{participant}-{session}.svg"))
        plt.close(fig)

    x = d[d.practice == 0].groupby("participant", sort=False).pct.mean().sort_values()
    mean = x.mean()
    half = stats.t.ppf(0.975, len(x) - 1) * x.std() / np.sqrt(len(x))
    fig, ax = plt.subplots(figsize=(5.6, 3.4))
    ax.axhspan(mean - half, mean + half, color="k", alpha=0.12, label="95 % CI of the mean")
    ax.axhline(mean, color="k", label="mean")
    ax.plot(np.arange(1, len(x) + 1), x.values, "o", ms=3, label="participant")
    ax.set_title("Each participant's illusion")
    ax.legend(fontsize=7)
    fig.savefig(os.path.join(out, "study.svg"))
    plt.close(fig)


if __name__ == "__main__":
    main()
