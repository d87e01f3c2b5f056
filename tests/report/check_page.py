"""The report's pages as Chromium reads them: every run has its three plots, each with a marker
for every setting it shows (a practice setting beyond the axis as a mark on its edge), and its PSE
beside them; the per-trial plot's length axis is fitted to the recorded trials, not stretched by
practice far off; every plot asks for a face list that ends in a generic family browsers know;
and a page asks for nothing from elsewhere (no script, style sheet, image or link out), so it
opens without a network.

usage: check_page.py PVELMAR CHROMIUM FILE.csv...
"""
import csv
import glob
import os
import subprocess
import sys
import tempfile
from html.parser import HTMLParser


class Plots(HTMLParser):
    """Circles (the settings' markers) per run section and figure, and the numbers' text."""

    def __init__(self):
        super().__init__()
        self.run = self.figure = None
        self.circles, self.svgs, self.text = {}, {}, {}
        self.fetches, self.fonts = [], []
        self.groups = []  # the classes of the open <g> elements
        self.y_ticks = {}  # (run, figure) to the length axis's tick values
        self.in_y_tick = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href", "xlink:href"):
            if not attrs.get(name, "#").startswith("#"):
                self.fetches.append(f"<{tag} {name}={attrs[name]}>")
        if tag in ("script", "link", "img", "iframe", "object"):
            self.fetches.append(f"<{tag}>")
        if tag == "section":
            self.run = attrs.get("id")
        elif tag == "figure":
            self.figure = attrs.get("class")
        elif tag == "svg" and self.figure:
            self.svgs[(self.run, self.figure)] = self.svgs.get((self.run, self.figure), 0) + 1
        elif self.figure and (tag == "circle" or (tag == "path" and self.groups and self.groups[-1] in
                                                     ("setting", "practice"))):
            self.circles[(self.run, self.figure)] = self.circles.get((self.run, self.figure), 0) + 1
        if tag == "svg":
            self.fonts.append(attrs.get("font-family", ""))
        if tag == "g":
            self.groups.append(attrs.get("class", ""))
        self.in_y_tick = tag == "text" and "ticks" in self.groups and attrs.get("text-anchor") == "end"

    def handle_endtag(self, tag):
        if tag == "figure":
            self.figure = None
        if tag == "g" and self.groups:
            self.groups.pop()
        self.in_y_tick = False

    def handle_data(self, data):
        if self.in_y_tick and self.figure:
            self.y_ticks.setdefault((self.run, self.figure), []).append(float(data))
        if self.run:
            self.text[self.run] = self.text.get(self.run, "") + data


def main():
    pvelmar, chromium, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    problems = []
    with tempfile.TemporaryDirectory() as out:
        done = subprocess.run([pvelmar, "report", *files, "--out", out], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"the report failed ({done.returncode}): {done.stderr}")
        with open(os.path.join(out, "pvelmar-summary.csv"), newline="", encoding="utf-8") as f:
            summary = list(csv.DictReader(f))
        rows = {}
        for path in files:
            with open(path, newline="", encoding="utf-8") as f:
                for r in csv.DictReader(f):
                    rows.setdefault((r["participant"], r["session"]), []).append(r)
        for page in sorted({s["page"] for s in summary}):
            dom = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={out}/profile",
                 "--dump-dom", "file://" + os.path.join(out, page)],
                capture_output=True, text=True, timeout=120).stdout
            plots = Plots()
            plots.feed(dom)
            if "screen screen" in dom:
                problems.append(f"{page} reads \"screen screen\"")
            if not plots.fonts or not all(f.replace(" ", "").endswith(",sans-serif") for f in plots.fonts):
                problems.append(f"{page}: the plots' faces end in no generic family: {plots.fonts}")
            if plots.fetches:
                problems.append(f"{page} reaches out: {plots.fetches}")
            for s in (s for s in summary if s["page"] == page):
                run = "run-" + s["run"]
                recorded, practice = int(s["n_recorded"]), int(s["n_practice"])
                # A run of practice trials alone has nothing to group.
                want = {"trials": recorded + practice, "starts": recorded, "series": recorded} if recorded else \
                    {"trials": practice}
                for figure, markers in want.items():
                    if plots.svgs.get((run, figure)) != 1:
                        problems.append(f"{page} {run}: no {figure} plot")
                    elif plots.circles.get((run, figure), 0) != markers:
                        problems.append(f"{page} {run} {figure}: {plots.circles.get((run, figure), 0)} markers "
                                        f"for {markers} settings")
                # The length axis of the per-trial plot: around the recorded settings, the upper
                # bar and the PSE, whatever the practice trials were.
                recorded_rows = [r for r in rows[(s["participant"], s["session"])]
                                 if r.get("practice", "0") != "1"]
                if recorded_rows and s["run"] == "1":
                    values = [float(r[c]) for r in recorded_rows for c in ("lower_px", "upper_px")]
                    low, high = min(values), max(values)
                    ticks = plots.y_ticks.get((run, "trials"), [])
                    room = max(high - low, 10)
                    if not ticks or min(ticks) < low - room or max(ticks) > high + room:
                        problems.append(f"{page} {run}: the length axis {ticks} for settings {low}..{high}")
                pse = "NA" if s["pse_px"] == "NA" else f"{float(s['pse_px']):.2f} px"
                if pse not in plots.text.get(run, ""):
                    problems.append(f"{page} {run}: the PSE {pse} is not beside the plots")
        print(f"{len(summary)} runs on {len({s['page'] for s in summary})} pages checked")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
