# The receiver that the README offered before pvelmar-server, kept as the server benchmark's
# baseline exactly as it was, save for the address: it listens on loopback only here.
# receiver.py: python3 receiver.py 8080  -> rows.csv
import http.server, sys

class Rows(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode("utf-8")
        with open("rows.csv", "a+", encoding="utf-8") as f:
            f.seek(0)
            if f.read(1) and body.startswith("participant,"):
                body = body.split("\n", 1)[1]  # one header per file
            f.write(body)
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Rows).serve_forever()
