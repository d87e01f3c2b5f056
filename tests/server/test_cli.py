"""pvelmar-server as a program on SQLite: its command line, its start, the files it serves, and
each request it must refuse (a 4xx, one log line, nothing stored)."""
import os
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import serverkit as kit  # noqa: E402


class CommandLine(unittest.TestCase):
    def run_server(self, *args, timeout=60):
        return subprocess.run([kit.SERVER, *args], capture_output=True, text=True, timeout=timeout)

    def test_bad_usage_is_one_line_and_status_2(self):
        for args in ([], ["serve"], ["run"], ["run", "--db", "sqlite:x", "--studies", "s"],
                     ["run", "--db", "mysql://x", "--studies", "s", "--listen", "127.0.0.1:0"],
                     ["run", "--db", "sqlite:x", "--studies", "s", "--listen", "nowhere"],
                     ["export", "--db", "sqlite:x", "--study", "a/b"], ["export", "--out", "x"]):
            with self.subTest(args=args):
                out = self.run_server(*args)
                self.assertEqual(out.returncode, 2)
                self.assertEqual(out.stdout, "")
                self.assertRegex(out.stderr, r"\Apvelmar-server: [^\n]+\n\Z")

    def test_help_and_version(self):
        out = self.run_server("--help")
        self.assertEqual(out.returncode, 0)
        self.assertIn("pvelmar-server run --db DB --studies DIR --listen HOST:PORT", out.stdout)
        self.assertIn("pvelmar-server export --db DB [--study NAME] [--out FILE]", out.stdout)
        out = self.run_server("--version")
        self.assertEqual(out.returncode, 0)
        self.assertRegex(out.stdout, r"\Apvelmar-server \d+\.\d+\.\d+\n\Z")

    def test_no_qt_in_the_program(self):
        out = subprocess.run(["ldd", kit.SERVER], capture_output=True, text=True, check=True)
        self.assertIn("libsqlite3", out.stdout)
        self.assertNotIn("libQt", out.stdout)

    def test_what_keeps_it_from_starting_is_one_line_and_a_nonzero_status(self):
        folder = kit.Folder()
        self.addCleanup(folder.remove)
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        token_file = folder.file("short-token")
        with open(token_file, "w") as f:
            f.write("short\n")
        db = "sqlite:" + folder.file("rows.db")
        cases = [
            (["--db", "sqlite:" + folder.file("no/such/folder/rows.db")], "cannot open"),
            (["--db", "postgresql://pv:Secret-Password@/postgres?host=" + folder.file("nopg")], "database"),
            (["--db", db, "--listen", "127.0.0.1:%d" % taken.getsockname()[1]], "cannot listen"),
            (["--db", db, "--studies", folder.file("nosuch")], "studies folder"),
            (["--db", db, "--site", folder.file("nosuch")], "page's folder"),
            (["--db", db, "--package", folder.file("nosuch")], "jsPsych package"),
            (["--db", db, "--export-token-file", token_file], "shorter than 16"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                given = dict(zip(args[::2], args[1::2]))
                line = {"--studies": folder.studies, "--listen": "127.0.0.1:0", "--site": folder.site}
                line.update(given)
                argv = ["run"] + [x for kv in line.items() for x in kv]
                out = self.run_server(*argv)
                self.assertNotEqual(out.returncode, 0)
                self.assertNotIn("listening", out.stderr)
                self.assertEqual(len(out.stderr.splitlines()), 1, out.stderr)
                self.assertIn(said, out.stderr)
                self.assertNotIn("Secret-Password", out.stderr)

    def test_export_to_a_file_and_of_one_study(self):
        folder = kit.Folder()
        self.addCleanup(folder.remove)
        db = "sqlite:" + folder.file("rows.db")
        server = kit.Server(folder, db)
        header = kit.page_header()
        try:
            for study in ("demo", "other"):
                run = kit.new_run(server.port, study)
                self.assertEqual(kit.post_row(server.port, study, run, kit.page_row(header, study, 1, "P-" + study)), 201)
        finally:
            self.assertEqual(server.stop(), 0)
        out = folder.file("rows.csv")
        self.assertEqual(self.run_server("export", "--db", db, "--out", out).returncode, 0)
        with open(out) as f:
            self.assertEqual(f.read(), kit.export(db))
        # PVelmar report reads the export as it is.
        report = folder.file("report")
        made = subprocess.run([os.environ["PVELMAR_PROGRAM"], "report", out, "--out", report], capture_output=True,
                              text=True, timeout=120, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertTrue(os.listdir(report))
        only = kit.export(db, "--study", "other")
        self.assertEqual(only.splitlines(), [header, kit.page_row(header, "other", 1, "P-other").rstrip("\n")])


class Serving(unittest.TestCase):
    def setUp(self):
        self.folder = kit.Folder()
        self.addCleanup(self.folder.remove)
        # Studies that are not hosted are said once each, after the address.
        with open(os.path.join(self.folder.studies, "broken.study"), "w") as f:
            f.write("trials = none\n")
        with open(os.path.join(self.folder.studies, "bad name.study"), "w") as f:
            f.write(kit.STUDY)
        self.token = "operator-export-token-0123456789"
        token_file = self.folder.file("export-token")
        with open(token_file, "w") as f:
            f.write(self.token + "\n")
        self.db = "sqlite:" + self.folder.file("rows.db")
        self.server = kit.Server(self.folder, self.db, "--export-token-file", token_file)
        self.addCleanup(self.server.stop)
        self.header = kit.page_header()

    def test_the_log_starts_with_the_address_then_says_which_studies_are_not_hosted(self):
        lines = kit.wait_for(lambda: len(self.server.log_text().splitlines()) >= 3 and self.server.log_text().splitlines(),
                             kit.START_LIMIT, "the start's lines")
        self.assertEqual(lines[0], "pvelmar-server: listening on http://127.0.0.1:%d/" % self.server.port)
        self.assertTrue(any("bad name.study" in l and "not hosted" in l for l in lines), lines)
        self.assertTrue(any("broken.study" in l and "not hosted" in l for l in lines), lines)
        self.assertEqual(kit.request(self.server.port, "GET", "/broken/")[0], 404)

    def test_files_go_out_with_their_types_and_none_from_outside(self):
        for path, status, kind in [("/demo/", 200, "text/html; charset=utf-8"),
                                   ("/demo/PVelmar.wasm", 200, "application/wasm"),
                                   ("/demo/study", 200, "text/plain; charset=utf-8"),
                                   ("/demo/../rows.db", 404, None), ("/demo/%2e%2e/rows.db", 404, None),
                                   ("/demo/..%2frows.db", 404, None), ("/demo/%00", 404, None),
                                   ("/demo/index.html%00.png", 404, None), ("/other/../demo/study", 404, None)]:
            with self.subTest(path=path):
                answer = kit.request(self.server.port, "GET", path)
                self.assertEqual(answer[0], status)
                if kind:
                    self.assertEqual(answer[1]["Content-Type"], kind)
        answer = kit.request(self.server.port, "GET", "/demo/")
        self.assertIn(b'<meta name="pvelmar-server" content="demo">', answer[2])

    def test_each_request_out_of_place_is_refused_with_one_log_line_and_nothing_stored(self):
        port = self.server.port
        run = kit.new_run(port, "demo")
        other_run = kit.new_run(port, "other")
        good = kit.page_row(self.header, "demo", 1, "P1")
        self.assertEqual(kit.post_row(port, "demo", run, good), 201)
        before = len(self.server.refusals())
        cases = [
            ("a forged token", "demo", "0123456789abcdef0123456789abcdef", kit.page_row(self.header, "demo", 2, "P1"), 403),
            ("another study's token", "demo", other_run, kit.page_row(self.header, "demo", 2, "P1"), 403),
            ("another study's name", "other", run, kit.page_row(self.header, "other", 2, "P1"), 403),
            ("a row of another study", "demo", run, kit.page_row(self.header, "other", 2, "P1"), 400),
            ("a study not hosted", "nosuch", run, kit.page_row(self.header, "nosuch", 2, "P1"), 404),
            ("a row with other columns", "demo", run, "participant,trial,lower_px\nP1,2,250\n", 400),
            ("a 10 MB body", "demo", run, good * (10 * 1024 * 1024 // len(good) + 1), 413),
        ]
        for what, study, token, body, status in cases:
            with self.subTest(what):
                self.assertEqual(kit.post_row(port, study, token, body), status)
        # 10,000 rows for one run: those beyond its study's trials, practice and margin are refused.
        statuses = {}
        lock = threading.Lock()

        def post(first):
            session = kit.Session(port)
            for trial in range(first, 10001, 4):
                s = session.post_row("demo", run, kit.page_row(self.header, "demo", trial, "P1"))
                with lock:
                    statuses[trial] = s
            session.close()

        threads = [threading.Thread(target=post, args=(i,)) for i in range(2, 6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        taken = sorted(t for t, s in statuses.items() if s == 201)
        self.assertEqual(len(taken), kit.MOST_ROWS - 1)
        self.assertEqual({s for t, s in statuses.items() if t not in taken}, {409})

        refused = len(cases) + 9999 - len(taken)
        lines = kit.wait_for(lambda: len(self.server.refusals()) >= before + refused and self.server.refusals(),
                             kit.START_LIMIT, "a line for each refusal")
        self.assertEqual(len(lines), before + refused)
        log = self.server.log_text()
        for secret in (run, other_run, self.token):
            self.assertNotIn(secret, log)
        rows, headers = kit.exported_rows(self.db)
        self.assertEqual(headers, 1)
        self.assertEqual(rows, [("P1", t) for t in [1] + taken])

    def test_the_export_over_http_needs_the_operators_token(self):
        run = kit.new_run(self.server.port, "demo")
        self.assertEqual(kit.post_row(self.server.port, "demo", run, kit.page_row(self.header, "demo", 1, "P1")), 201)
        answer = kit.request(self.server.port, "GET", "/export", headers={"Authorization": "Bearer " + self.token})
        self.assertEqual(answer[0], 200)
        self.assertEqual(answer[2].decode(), kit.export(self.db))
        for given in ("Bearer wrong-token-0123456789", "", "Bearer " + self.token[:-1]):
            with self.subTest(given=given):
                headers = {"Authorization": given} if given else {}
                self.assertEqual(kit.request(self.server.port, "GET", "/export", headers=headers)[0], 404)
        self.assertNotIn(self.token, self.server.log_text())


if __name__ == "__main__":
    unittest.main()
