"""pvelmar-server on PostgreSQL 15 (in a folder of the test's own): servers starting together,
the database stopped and started mid-session, and two servers behind nginx with one killed."""
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import serverkit as kit  # noqa: E402
from test_faults import Pages  # noqa: E402


class OnPostgres(unittest.TestCase):
    def setUp(self):
        self.folder = kit.Folder()
        self.addCleanup(self.folder.remove)
        self.pg = kit.Postgres()
        self.addCleanup(self.pg.remove)
        self.header = kit.page_header()

    def start_together(self, count):
        """count servers started at once on a database without the tables yet."""
        servers = [None] * count
        errors = []

        def start(i):
            try:
                servers[i] = kit.Server(self.folder, self.pg.url, name="server%d" % i)
            except Exception as e:  # noqa: BLE001
                errors.append(e)

        threads = [threading.Thread(target=start, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for s in servers:
            if s:
                self.addCleanup(s.kill)
        self.assertEqual(errors, [])
        return servers

    def test_postgres_stopped_and_started_mid_session_is_503_meanwhile_and_every_row_once_after(self):
        server = self.start_together(1)[0]
        port = server.port
        # IDs that look like SQL or formulas go in and come out as the data they are.
        ids = ["'; DROP TABLE pvelmar_rows; --", '=HYPERLINK("http://x","y")', "P,2\"3"]
        runs = [kit.new_run(port) for _ in range(3)]
        for i, run in enumerate(runs):
            self.assertEqual(kit.post_row(port, "demo", run, kit.page_row(self.header, "demo", 1, ids[i])), 201)
        self.pg.stop()
        for i, run in enumerate(runs):
            answer = kit.request(port, "POST", "/demo/rows?run=" + run,
                                 body=kit.page_row(self.header, "demo", 2, ids[i]).encode())
            self.assertEqual(answer[0], 503)
            self.assertEqual(answer[1].get("Retry-After"), "5")
        self.assertEqual(kit.request(port, "POST", "/demo/runs", body=b"")[0], 503)
        self.pg.start()
        # The rows kept by the pages go again; the row stored before the stop comes back as 200.
        for i, run in enumerate(runs):
            self.assertEqual(kit.post_row(port, "demo", run, kit.page_row(self.header, "demo", 2, ids[i])), 201)
            self.assertEqual(kit.post_row(port, "demo", run, kit.page_row(self.header, "demo", 1, ids[i])), 200)
        rows, headers = kit.exported_rows(self.pg.url)
        self.assertEqual(headers, 1)
        self.assertEqual(rows, [(ids[i], t) for i in range(3) for t in (1, 2)])
        refusals = kit.wait_for(lambda: len(server.refusals()) >= 4 and server.refusals(), kit.START_LIMIT,
                                "the 503s' lines")
        self.assertEqual(len(refusals), 4)
        self.assertTrue(all(": 503 database" in l for l in refusals), refusals)

    def test_rows_of_one_run_sent_at_once_to_two_servers_stop_at_its_limit(self):
        servers = self.start_together(2)
        run = kit.new_run(servers[0].port)
        statuses = {}
        lock = threading.Lock()
        start = threading.Barrier(30)

        def post(trial):
            row = kit.page_row(self.header, "demo", trial, "P1")
            start.wait()
            status = kit.post_row(servers[trial % 2].port, "demo", run, row)
            with lock:
                statuses[trial] = status

        threads = [threading.Thread(target=post, args=(t,)) for t in range(1, 31)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        taken = sorted(t for t, s in statuses.items() if s == 201)
        self.assertEqual(len(taken), kit.MOST_ROWS)
        self.assertEqual({s for t, s in statuses.items() if t not in taken}, {409})
        rows, _ = kit.exported_rows(self.pg.url)
        self.assertEqual(rows, [("P1", t) for t in taken])

    def test_more_pages_at_once_than_a_servers_connections_each_wait_their_turn_and_none_is_refused(self):
        server = self.start_together(1)[0]
        pages = Pages(48, lambda: server.port, self.header)  # three times the 16 connections
        pages.start()
        pages.join()
        rows, headers = kit.exported_rows(self.pg.url)
        self.assertEqual(headers, 1)
        everything = {("S%02d" % i, t) for i in range(48) for t in range(1, kit.ROWS_PER_RUN + 1)}
        self.assertEqual(len(rows), len(everything))
        self.assertEqual(set(rows), everything)
        # A page sends again after a 503, so only the log tells whether one waited too long.
        self.assertEqual(server.refusals(), [])

    def test_two_servers_behind_nginx_take_every_row_once_when_one_is_killed(self):
        servers = self.start_together(2)
        nginx = kit.Nginx(self.folder, [s.port for s in servers])
        self.addCleanup(nginx.stop)
        pages = Pages(20, lambda: nginx.socket, self.header)
        pages.start()
        kit.wait_for(lambda: len(pages.answered) >= 40, kit.START_LIMIT * 2, "40 rows answered")
        servers[0].kill()
        pages.join()
        rows, headers = kit.exported_rows(self.pg.url)
        self.assertEqual(headers, 1)
        everything = {("S%02d" % i, t) for i in range(20) for t in range(1, kit.ROWS_PER_RUN + 1)}
        self.assertEqual(len(rows), len(everything))
        self.assertEqual(set(rows), everything)
        # The server left standing took rows after the kill: its log never says otherwise.
        self.assertEqual(servers[1].refusals(), [])
        self.assertIsNone(servers[1].process.poll())


if __name__ == "__main__":
    unittest.main()
