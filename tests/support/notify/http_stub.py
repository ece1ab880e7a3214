#!/usr/bin/env python3
"""Loopback HTTP peer for the notification tests: plays the web-mail page and the SMS
gateway, and answers as a plain HTTP proxy when asked for an absolute URL.

The first path segment chooses the answer:
  /ok/...    200, body = the station's encoding of "OK sent"
  /e500/...  500
  /close/... the connection is closed without a reply
  /slow/...  the reply comes after 20 s
  /junk/...  200 with a body that is not an encoded text
  /sms/qs.php (at the root) 200, body = encoding of "OK 1 SMS"
Every request is appended to the log file as one JSON line: path, decoded "p", proxied.
Prints "READY <port>" once it listens on 127.0.0.1."""
import json
import random
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HEX = "0123456789ABCDEF"


def encode(text):
    out = []
    for b in text.encode("utf-8"):
        r = random.randrange(16)
        out.append(HEX[r] + HEX[(b >> 4) ^ r] + HEX[(b & 15) ^ r])
    return "".join(out)


def decode(text):
    if len(text) % 3:
        return None
    try:
        data = bytes(((int(text[i + 1], 16) ^ int(text[i], 16)) << 4) | (int(text[i + 2], 16) ^ int(text[i], 16))
                     for i in range(0, len(text), 3))
        return data.decode("utf-8", "replace")
    except ValueError:
        return None


LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode("latin-1")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        proxied = bool(parts.scheme)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        p = query.get("p", [None])[0]
        with LOCK, open(self.server.log_path, "a") as log:
            log.write(json.dumps({"path": parts.path, "p": decode(p) if p is not None else None,
                                  "raw": p, "proxied": proxied, "host": parts.netloc}) + "\n")
        first = parts.path.strip("/").split("/")[0]
        if first == "e500":
            self.reply(500, "server error")
        elif first == "close":
            self.close_connection = True
            self.connection.close()
        elif first == "slow":
            time.sleep(20)
            self.reply(200, encode("late"))
        elif first == "junk":
            self.reply(200, "<html>\x01\x02 not encoded ZZ</html>")
        elif first == "ok" or parts.path.endswith("send.php"):
            self.reply(200, encode("OK sent"))
        elif parts.path == "/sms/qs.php" or parts.path.endswith("/sms/qs.php"):
            self.reply(200, encode("OK 1 SMS"))
        else:
            self.reply(404, "no such page")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = sys.argv[1]
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
