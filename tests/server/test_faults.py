"""pvelmar-server on SQLite when things go wrong: killed with -9 while 50 pages post, and a disk
that fills up. A row answered 2xx is stored; every row is stored once."""
import os
import sqlite3
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import serverkit as kit  # noqa: E402

CLIENT_LIMIT = 240  # seconds a client may take for all its rows, restarts included


class Pages:
    """Clients that post their runs' rows as the page does: one at a time, in order, each again
    until it is answered 2xx, to whichever address the server has now."""

    def __init__(self, count, where, header):
        self.where = where
        self.header = header
        self.lock = threading.Lock()
        self.answered = set()  # (participant, trial) answered 2xx
        self.failures = []
        self.threads = [threading.Thread(target=self._page, args=("S%02d" % i,)) for i in range(count)]

    def start(self):
        for t in self.threads:
            t.start()

    def join(self):
        for t in self.threads:
            t.join(CLIENT_LIMIT + 30)
        self.assertions()

    def assertions(self):
        assert not any(t.is_alive() for t in self.threads), "a page never got its rows taken"
        assert not self.failures, self.failures

    def _page(self, participant):
        try:
            run = kit.wait_for(lambda: kit.new_run(self.where(), "demo"), CLIENT_LIMIT, "a new run")
            for trial in range(1, kit.ROWS_PER_RUN + 1):
                row = kit.page_row(self.header, "demo", trial, participant)
                kit.wait_for(lambda: (lambda s: s if s in (200, 201) else None)(
                    kit.post_row(self.where(), "demo", run, row)), CLIENT_LIMIT, "trial %d taken" % trial)
                with self.lock:
                    self.answered.add((participant, trial))
        except Exception as e:  # noqa: BLE001
            with self.lock:
                self.failures.append("%s: %r" % (participant, e))


class Faults(unittest.TestCase):
    def setUp(self):
        self.folder = kit.Folder()
        self.addCleanup(self.folder.remove)
        self.header = kit.page_header()

    def test_kill_9_while_50_pages_post_keeps_every_answered_row_once_and_the_rest_arrive_after_restart(self):
        db = "sqlite:" + self.folder.file("rows.db")
        server = kit.Server(self.folder, db, name="first")
        current = {"server": server}
        pages = Pages(50, lambda: current["server"].port, self.header)
        pages.start()
        kit.wait_for(lambda: len(pages.answered) >= 100, kit.START_LIMIT * 2, "100 rows answered")
        server.process.kill()
        server.process.wait(30)
        with pages.lock:
            answered_before = set(pages.answered)
        # Rows answered 2xx survive the kill as they are, before any page sends again.
        rows, _ = kit.exported_rows(db)
        self.assertTrue(answered_before <= set(rows), answered_before - set(rows))
        self.assertEqual(len(rows), len(set(rows)))
        server.kill()
        current["server"] = kit.Server(self.folder, db, name="second")
        self.addCleanup(current["server"].stop)
        pages.join()
        rows, headers = kit.exported_rows(db)
        self.assertEqual(headers, 1)
        everything = {("S%02d" % i, t) for i in range(50) for t in range(1, kit.ROWS_PER_RUN + 1)}
        self.assertEqual(len(rows), len(everything))
        self.assertEqual(set(rows), everything)
        # Each run's rows by trial, one run after another.
        for i in range(0, len(rows), kit.ROWS_PER_RUN):
            run = rows[i:i + kit.ROWS_PER_RUN]
            self.assertEqual(run, [(run[0][0], t) for t in range(1, kit.ROWS_PER_RUN + 1)])

    def test_a_full_disk_is_503_and_nothing_half_stored(self):
        if not kit.is_root():
            self.skipTest("mounting a small tmpfs needs root; run as root to test a full disk")
        disk = self.folder.file("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "pvelmar-full", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("root here may not mount a tmpfs (a container without CAP_SYS_ADMIN): "
                          + mounted.stderr.strip())
        self.addCleanup(lambda: subprocess.run(["umount", "-l", disk], check=False))
        db = "sqlite:" + os.path.join(disk, "rows.db")
        server = kit.Server(self.folder, db)
        self.addCleanup(server.stop)
        port = server.port
        runs = [kit.new_run(port, "demo") for _ in range(100)]
        self.assertNotIn(None, runs)
        # The rest of the disk taken by another file.
        filler = os.path.join(disk, "filler")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
        answers = {}
        unavailable = None
        for i, run in enumerate(runs):
            row = kit.page_row(self.header, "demo", 1, "F%03d" % i)
            answer = kit.request(port, "POST", "/demo/rows?run=" + run, body=row.encode())
            answers[i] = answer[0]
            if answer[0] == 503:
                unavailable = answer
                break
        self.assertIsNotNone(unavailable, "the disk never filled: %s" % answers)
        self.assertEqual(unavailable[1].get("Retry-After"), "5")
        stored = sorted(i for i, s in answers.items() if s == 201)
        self.assertEqual(set(answers.values()) - {201}, {503})
        line = kit.wait_for(lambda: server.refusals(), kit.START_LIMIT, "the refusal's line")[-1]
        self.assertIn(": 503 database ", line)
        # Still full: the same row is refused again, and a new run too.
        failed = max(answers)
        row = kit.page_row(self.header, "demo", 1, "F%03d" % failed)
        self.assertEqual(kit.post_row(port, "demo", runs[failed], row), 503)

        os.remove(filler)
        self.assertEqual(kit.post_row(port, "demo", runs[failed], row), 201)
        self.assertEqual(server.stop(), 0)
        rows, headers = kit.exported_rows(db)
        self.assertEqual(headers, 1)
        self.assertEqual(rows, [("F%03d" % i, 1) for i in stored + [failed]])
        check = sqlite3.connect(os.path.join(disk, "rows.db"))
        self.assertEqual(check.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        check.close()


if __name__ == "__main__":
    unittest.main()
