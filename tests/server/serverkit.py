"""What the server's integration tests share: starting pvelmar-server (and PostgreSQL and nginx)
in folders of the test's own, rows in the page's columns, and a small HTTP client.

Every process is started by the test that needs it and ended by it; ports are the system's pick
(port 0) and PostgreSQL and nginx listen on Unix sockets in the test's folder only.
"""
import csv
import http.client
import io
import os
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SERVER = os.environ.get("PVELMAR_SERVER", "pvelmar-server")
PG_BIN = "/usr/lib/postgresql/15/bin"
# Generous bounds for states to arrive in; nothing waits a fixed time.
START_LIMIT = 60
STUDY = "trials = 8\npractice = 2\nstarts = -20, 20\n"  # 10 rows a run, at most 15
ROWS_PER_RUN = 10
MOST_ROWS = 15


def wait_for(predicate, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("not within %s s: %s" % (limit, what))


class Folder:
    """A throwaway folder with a studies folder (demo and other) and a page to serve."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="pvelmar-server-")
        os.chmod(self.path, 0o755)
        self.studies = os.path.join(self.path, "studies")
        self.site = os.path.join(self.path, "site")
        os.mkdir(self.studies)
        os.mkdir(self.site)
        for name in ("demo", "other"):
            with open(os.path.join(self.studies, name + ".study"), "w") as f:
                f.write(STUDY)
        with open(os.path.join(self.site, "index.html"), "w") as f:
            f.write("<!doctype html>\n<html>\n<head>\n<title>page</title>\n</head>\n</html>\n")
        with open(os.path.join(self.site, "PVelmar.wasm"), "wb") as f:
            f.write(b"\0asm\1\0\0\0")

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Server:
    """pvelmar-server run, its address read from its first line, its log kept in a file."""

    def __init__(self, folder, db, *extra, name="server"):
        self.log_path = folder.file(name + ".log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [SERVER, "run", "--db", db, "--studies", folder.studies, "--listen", "127.0.0.1:0",
             "--site", folder.site, *extra],
            stdout=subprocess.PIPE, stderr=self.log)
        line = self._first_line()
        match = re.fullmatch(r"pvelmar-server: listening on http://127\.0\.0\.1:(\d+)/\n", line)
        if not match:
            self.kill()
            raise AssertionError("the server's first line is %r; its log: %s" % (line, self.log_text()))
        self.port = int(match.group(1))

    def _first_line(self):
        out = self.process.stdout
        ready, _, _ = select.select([out], [], [], START_LIMIT)
        if not ready:
            return ""
        return out.readline().decode()

    def log_text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def refusals(self):
        return [l for l in self.log_text().splitlines() if l.startswith("pvelmar-server: refused ")]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(30)
        self.process.stdout.close()
        self.log.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(30)
        self.process.stdout.close()
        self.log.close()
        return code


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.unix_path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.unix_path)


def request(where, method, path, body=None, headers=None, timeout=30):
    """(status, headers, body) of one request, or None when no answer came. where: a port on
    127.0.0.1 or the path of a Unix socket."""
    if isinstance(where, int):
        connection = http.client.HTTPConnection("127.0.0.1", where, timeout=timeout)
    else:
        connection = UnixConnection(where, timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    except (OSError, http.client.HTTPException):
        return None
    finally:
        connection.close()


class Session:
    """One kept-alive connection to a port, made again whenever it fails, as a browser's is."""

    def __init__(self, port, timeout=30):
        self.port = port
        self.timeout = timeout
        self.connection = None

    def post_row(self, study, run, body):
        for _ in range(2):
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
            try:
                self.connection.request("POST", "/%s/rows?run=%s" % (study, run), body=body.encode(),
                                        headers={"Content-Type": "text/plain;charset=UTF-8"})
                response = self.connection.getresponse()
                response.read()
                return response.status
            except (OSError, http.client.HTTPException):
                self.close()
        return None

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


def new_run(where, study="demo"):
    answer = request(where, "POST", "/%s/runs" % study, body=b"")
    if answer is None or answer[0] != 201:
        return None
    match = re.search(rb'"run": "([0-9a-f]{32})"', answer[2])
    return match.group(1).decode()


def post_row(where, study, run, body):
    answer = request(where, "POST", "/%s/rows?run=%s" % (study, run), body=body.encode(),
                     headers={"Content-Type": "text/plain;charset=UTF-8"})
    return None if answer is None else answer[0]


def page_header():
    """The page's header as the server exports it (from an empty database)."""
    folder = tempfile.mkdtemp(prefix="pvelmar-header-")
    try:
        out = subprocess.run([SERVER, "export", "--db", "sqlite:" + os.path.join(folder, "empty.db")],
                             check=True, capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(folder)
    return out.rstrip("\n")


# Numbers where the report needs them; every other column says NA.
_REQUIRED = {"trial": None, "duration_ms": "812", "upper_px": "256", "lower_px": "250",
             "adjustment_start": "-20", "adjustment_end": "-6", "shorter_presses": "0",
             "longer_presses": "14", "practice": "0"}


def page_row(header, study, trial, participant):
    values = []
    for column in header.split(","):
        if column == "trial":
            values.append(str(trial))
        elif column == "participant":
            values.append(participant)
        elif column == "study":
            values.append(study)
        elif column in _REQUIRED:
            values.append(_REQUIRED[column])
        else:
            values.append("NA")
    text = io.StringIO()
    csv.writer(text, lineterminator="\n").writerow(values)
    return text.getvalue()


def export(db, *extra):
    out = subprocess.run([SERVER, "export", "--db", db, *extra], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def exported_rows(db):
    """(participant, trial) of every exported row, in the export's order, and the header count."""
    text = export(db)
    records = list(csv.reader(io.StringIO(text)))
    header = records[0]
    p, t = header.index("participant"), header.index("trial")
    headers = sum(1 for r in records if r == header)
    return [(r[p], int(r[t])) for r in records[1:]], headers


def is_root():
    return os.geteuid() == 0


class Postgres:
    """PostgreSQL 15 in a folder of its own, on a Unix socket there only."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pvelmar-pg-")
        self.as_user = []
        if is_root():
            owner = pwd.getpwnam("postgres")
            os.chown(self.dir, owner.pw_uid, owner.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        self.data = os.path.join(self.dir, "data")
        self._run("initdb", "-D", self.data, "-A", "trust", "-U", "pv", "--no-sync")
        self.url = "postgresql:///postgres?host=%s&user=pv" % self.dir
        self.start()

    def _run(self, tool, *args):
        subprocess.run(self.as_user + [os.path.join(PG_BIN, tool), *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def start(self):
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-t", "60",
                  "-o", "-k %s -c listen_addresses='' -c max_connections=120 -c fsync=on" % self.dir, "start")

    def stop(self):
        self._run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def remove(self):
        try:
            self._run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


class Nginx:
    """nginx in front of servers on 127.0.0.1, listening on a Unix socket in folder."""

    def __init__(self, folder, ports):
        self.dir = os.path.join(folder.path, "nginx")
        os.mkdir(self.dir)
        self.socket = os.path.join(self.dir, "nginx.sock")
        upstream = "".join("    server 127.0.0.1:%d max_fails=1 fail_timeout=30s;\n" % p for p in ports)
        config = os.path.join(self.dir, "nginx.conf")
        with open(config, "w") as f:
            f.write("""daemon off;
pid {d}/nginx.pid;
error_log {d}/error.log;
worker_processes 1;
events {{ worker_connections 512; }}
http {{
  access_log off;
  client_body_temp_path {d}/body;
  proxy_temp_path {d}/proxy;
  fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi;
  scgi_temp_path {d}/scgi;
  upstream servers {{
{u}  }}
  server {{
    listen unix:{s};
    client_max_body_size 1m;
    location / {{
      proxy_pass http://servers;
      proxy_next_upstream error timeout non_idempotent;
    }}
  }}
}}
""".format(d=self.dir, u=upstream, s=self.socket))
        self.process = subprocess.Popen(["nginx", "-p", self.dir, "-c", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.socket) or self.process.poll() is not None, START_LIMIT,
                 "nginx listening")
        assert self.process.poll() is None, "nginx did not start"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(30)
