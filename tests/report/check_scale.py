"""The report at scale and at its limits, as a researcher meets them:
- a session of 200,000 trials gives a page under 5 MB whose plots summarise (and say so), and
  which Chromium opens and lays out;
- /dev/zero, and a file larger than the report reads, are refused at once with the file, the
  line where there is one, and the reason, and nothing is written;
- a report whose writing fails half way (the file size limit standing in for a full disk) leaves
  none of its files behind, neither whole nor begun, and names no page as written.

usage: check_scale.py PVELMAR CHROMIUM
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

HEADER = ("participant,session,trial,started_at,shown_at,duration_ms,client_width_px,client_height_px,"
          "screen_width_px,screen_height_px,screen_width_mm,screen_height_mm,upper_px,lower_px,adjustment_start,"
          "adjustment_end,shorter_presses,longer_presses,program_version")


def write_session(path, trials, participant="P1"):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER + "\n")
        for t in range(1, trials + 1):
            start = (t * 7919) % 61 - 30
            lower = 480 + (t * 104729) % 41 - 14
            stamp = f"2026-12-01T10:00:00+09:00#{t}"
            f.write(f"{participant},1,{t},{stamp},{stamp},4000,1920,1017,1920,1080,NA,NA,480,{lower},{start},"
                    f"{(lower - 480) // 2},1,2,1.2.0\n")


def small_of(top):
    path = os.path.join(top, "one.csv")
    write_session(path, 3)
    return path


def report(pvelmar, *args, timeout=600, **kwargs):
    return subprocess.run([pvelmar, "report", *args], capture_output=True, text=True, timeout=timeout, **kwargs)


def main():
    pvelmar, chromium = sys.argv[1], sys.argv[2]
    problems = []
    with tempfile.TemporaryDirectory() as top:
        big = os.path.join(top, "big.csv")
        write_session(big, 200_000)
        out = os.path.join(top, "out")
        done = report(pvelmar, big, "--out", out)
        page = os.path.join(out, "pvelmar-P1-session-1.html")
        if done.returncode != 0 or not os.path.exists(page):
            problems.append(f"200,000 trials: status {done.returncode}, {done.stderr}")
        else:
            size = os.path.getsize(page)
            if size >= 5_000_000:
                problems.append(f"200,000 trials make a page of {size} bytes")
            dom = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={top}/profile",
                 "--dump-dom", "file://" + page], capture_output=True, text=True, timeout=120).stdout
            if dom.count("<svg") != 3 or "200000 recorded trials" not in dom or "PSE" not in dom:
                problems.append(f"Chromium shows {dom.count('<svg')} plots of the 200,000 trials, "
                                f"summarised: {'200000 recorded trials' in dom}")

        # Refused at once: nothing read past the first MiB of /dev/zero, nothing made of a file
        # too large to read (a sparse file: it takes no room on the disk).
        huge, half = os.path.join(top, "huge.csv"), os.path.join(top, "half.csv")
        for path, size in ((huge, 129 << 20), (half, 65 << 20)):
            with open(path, "wb") as f:
                f.truncate(size)
        for args, said in (
                (["/dev/zero"], "/dev/zero:1: no line end in the first MiB"),
                ([huge], f"{huge}: is larger than the report reads (128 MiB)"),
                ([small_of(top), half, half], "the files hold 130 MiB together, more than the report reads (128 MiB)")):
            refused = os.path.join(top, "refused")
            done = report(pvelmar, *args, "--out", refused, timeout=60)
            if done.returncode != 2 or said not in done.stderr:
                problems.append(f"{args[0]}: status {done.returncode}, said {done.stderr!r}")
            if os.path.exists(refused) and os.listdir(refused):
                problems.append(f"{args[0]}: a refused report wrote {os.listdir(refused)}")

        # The files the report writes for the small data set, then the same report with too little
        # room for its largest file.
        small = os.path.join(top, "small.csv")
        with open(small, "w", encoding="utf-8") as f:
            f.write(HEADER + "\n")
            for p, trials in (("A", 3), ("B", 400)):
                for t in range(1, trials + 1):
                    f.write(f"{p},1,{t},s{t},s{t},4000,1920,1017,1920,1080,NA,NA,480,{480 + t % 9},{t % 7 - 3},0,"
                            f"1,2,1.2.0\n")
        full = os.path.join(top, "full")
        os.mkdir(full)

        def little_room():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (30_000, 30_000))

        done = report(pvelmar, small, "--out", full, preexec_fn=little_room)
        if done.returncode != 1 or "cannot write" not in done.stderr or done.stdout:
            problems.append(f"a write that fails: status {done.returncode}, printed {done.stdout!r}, "
                            f"said {done.stderr!r}")
        if os.listdir(full):
            problems.append(f"a write that fails left {os.listdir(full)}")
        done = report(pvelmar, small, "--out", full)
        written = sorted(os.listdir(full))
        printed = sorted(os.path.basename(line) for line in done.stdout.splitlines())
        if done.returncode != 0 or written != printed or len(written) != 5:
            problems.append(f"with room: status {done.returncode}, wrote {written}, printed {printed}")
    if problems:
        sys.exit("\n".join(problems))
    print("200,000 trials, the refusals and a failing write checked")


if __name__ == "__main__":
    main()
