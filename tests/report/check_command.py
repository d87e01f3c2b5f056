"""The report as a researcher runs it: a file that is no data file stops it with the file, the
line and the reason and nothing written; a second report into the same folder overwrites
nothing; without --out the files go beside the first data file.

usage: check_command.py PVELMAR FIXTURE.csv
"""
import os
import shutil
import subprocess
import sys
import tempfile


def report(pvelmar, *args):
    return subprocess.run([pvelmar, "report", *args], capture_output=True, text=True)


def main():
    pvelmar, fixture = sys.argv[1], sys.argv[2]
    problems = []
    with tempfile.TemporaryDirectory() as top:
        data = os.path.join(top, "data")
        os.mkdir(data)
        good = shutil.copy(fixture, os.path.join(data, "good.csv"))
        with open(fixture, encoding="utf-8") as f:
            lines = f.read().splitlines(keepends=True)
        bad = os.path.join(data, "bad.csv")
        with open(bad, "w", encoding="utf-8") as f:
            f.writelines(lines[:3] + [lines[3].replace(",x11,", ",x11,extra,", 1)] + lines[4:])

        out = os.path.join(top, "refused")
        done = report(pvelmar, good, bad, "--out", out)
        if done.returncode != 2 or f"{bad}:4: the row has" not in done.stderr:
            problems.append(f"a bad row: status {done.returncode}, said {done.stderr!r}")
        if os.path.exists(out) and os.listdir(out):
            problems.append(f"a refused report wrote {os.listdir(out)}")

        first = report(pvelmar, good)
        second = report(pvelmar, good)
        written = sorted(os.listdir(data))
        want = ["bad.csv", "good.csv", "pvelmar-2-P07-session-2.html", "pvelmar-2-study-other.csv",
                "pvelmar-2-study-other.html", "pvelmar-2-summary.csv", "pvelmar-P07-session-2.html",
                "pvelmar-study-other.csv", "pvelmar-study-other.html", "pvelmar-summary.csv"]
        if (first.returncode, second.returncode) != (0, 0) or written != want:
            problems.append(f"two reports beside the data: {written}, {first.stderr}{second.stderr}")
        else:
            with open(os.path.join(data, "pvelmar-summary.csv"), encoding="utf-8") as a, \
                 open(os.path.join(data, "pvelmar-2-summary.csv"), encoding="utf-8") as b:
                first_text, second_text = a.read(), b.read()
            if first_text.replace("pvelmar-P07", "pvelmar-2-P07") != second_text:
                problems.append("the second summary differs from the first in more than its page names")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
