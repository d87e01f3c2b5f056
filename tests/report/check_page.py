"""The report's pages as Chromium reads them: every run has its three plots, each with a marker
for every setting it shows, and its PSE beside them; and a page asks for nothing from elsewhere
(no script, style sheet, image or link out), so it opens without a network.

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
        self.fetches = []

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
        elif tag == "circle" and self.figure:
            self.circles[(self.run, self.figure)] = self.circles.get((self.run, self.figure), 0) + 1

    def handle_endtag(self, tag):
        if tag == "figure":
            self.figure = None

    def handle_data(self, data):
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
            if plots.fetches:
                problems.append(f"{page} reaches out: {plots.fetches}")
            for s in (s for s in summary if s["page"] == page):
                run = "run-" + s["run"]
                recorded, practice = int(s["n_recorded"]), int(s["n_practice"])
                want = {"trials": recorded + practice, "starts": recorded, "series": recorded}
                for figure, markers in want.items():
                    if plots.svgs.get((run, figure)) != 1:
                        problems.append(f"{page} {run}: no {figure} plot")
                    elif plots.circles.get((run, figure), 0) != markers:
                        problems.append(f"{page} {run} {figure}: {plots.circles.get((run, figure), 0)} markers "
                                        f"for {markers} settings")
                pse = f"{float(s['pse_px']):.2f} px"
                if pse not in plots.text.get(run, ""):
                    problems.append(f"{page} {run}: the PSE {pse} is not beside the plots")
        print(f"{len(summary)} runs on {len({s['page'] for s in summary})} pages checked")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
