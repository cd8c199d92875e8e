#!/usr/bin/env python3
"""Local fake of Corvane's online services, for tests and development.

Listens on 127.0.0.1 only (a free port unless --port is given) and prints "PORT <n>" as its first
line, so a test can start it and read where it went.

Serves every file under --root at its relative path, with HTTP Range support. Model downloads can
be made to misbehave through the query string of the address (each fault counts its requests per
path-and-query, so a retry of the same address sees the fault "used up"):

  times=K           the faults below apply to the first K requests of this address (default 1)
  status=CODE       answer CODE with an empty body
  drop_after=N      send N body bytes, then reset the connection
  short=N           announce the full length, send N bytes fewer, then close
  ignore_range=1    answer 200 with the whole file even to a ranged request (every time)
  range_from=N      answer a ranged request with 206 and the bytes from offset N, whatever was asked
  extra=N           send N more bytes after the file's end (Content-Length counts them)
  no_length=1       send no Content-Length; the body ends when the connection closes
  corrupt=1         flip one byte of the body (offset corrupt_at, default the file's middle)
  stall_after=N     after N body bytes, send nothing for stall_ms (default 60000) ms, then go on
  rate=BPS          send at most BPS bytes per second (every time; --rate sets a default)
  redirect=N        answer 302 to the same address with redirect=N-1; with redirect_host=NAME the
                    Location names that host instead of 127.0.0.1 (another origin)

Control endpoints: GET /_requests (JSON list of what was asked, with the Range and X-* headers),
POST /_reset (forget requests, fault counters and the online settings).

The release manifest (/releases/version.json), telemetry (/api/telemetry) and feedback
(/api/feedback) are answered by online_endpoints.py, set through POST /_online (see there).
The account (login page, code exchange, refresh, logout, /api/me) is answered by
auth_endpoints.py, set through POST /_auth (see there).

--generate NAME:SIZE[:SEED] writes <root>/models/NAME with SIZE pseudo-random bytes first.
--demo writes a small catalogue of generated GGUF models (needs --gguf-tool, the project's
make-test-model) at <root>/model_catalog.json and prints the environment that points a build at
it.
"""

import argparse
import hashlib
import json
import os
import random
import socket
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlencode, urlsplit, unquote

import auth_endpoints
import online_endpoints

CHUNK = 256 * 1024


class State:
    def __init__(self, root, default_rate):
        self.root = os.path.realpath(root)
        self.default_rate = default_rate
        self.lock = threading.Lock()
        self.requests = []
        self.counts = {}
        self.online = online_endpoints.OnlineState()
        self.auth = auth_endpoints.AuthState()

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def count(self, key):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + 1
            return self.counts[key]

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.counts.clear()
        self.online.reset()
        self.auth.reset()


def parse_range(header, size):
    """(start, end) inclusive for 'bytes=a-' or 'bytes=a-b', None when absent or unusable."""
    if not header or not header.startswith("bytes="):
        return None
    wanted = header[len("bytes="):].split(",")[0].strip()
    first, _, last = wanted.partition("-")
    try:
        if first == "":
            length = int(last)
            return (max(size - length, 0), size - 1)
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorvaneFake/1"
    state = None  # set by main

    def log_message(self, fmt, *args):
        if os.environ.get("CORVANE_FAKE_VERBOSE"):
            sys.stderr.write("fake: " + (fmt % args) + "\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = unquote(urlsplit(self.path).path)
        if path in online_endpoints.PATHS:
            self.record_request(path, urlsplit(self.path).query, body)
        if path in auth_endpoints.PATHS:
            self.record_request(path, urlsplit(self.path).query, body)
        if auth_endpoints.handle(self, self.state.auth, path, urlsplit(self.path).query, body):
            return
        if online_endpoints.handle(self, self.state.online, path, body):
            return
        if path == "/_reset":
            self.state.reset()
            self.reply_json(200, {"ok": True})
        else:
            self.reply_json(404, {"error": "not found"})

    def do_HEAD(self):
        self.serve(head=True)

    def do_GET(self):
        self.serve(head=False)

    def reply_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def reply_bytes(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def record_request(self, path, query, body=None):
        entry = {
            "method": self.command,
            "path": path,
            "query": query,
            "range": self.headers.get("Range"),
            "x_app_version": self.headers.get("X-App-Version"),
            "x_platform": self.headers.get("X-Platform"),
            "x_device_id": self.headers.get("X-Device-Id"),
            "host": self.headers.get("Host"),
        }
        if body is not None:
            entry["content_type"] = self.headers.get("Content-Type")
            entry["authorization"] = self.headers.get("Authorization")
            entry["body"] = online_endpoints.decode_body(body)
        self.recorded_entry = entry
        self.state.record(entry)

    def send_response(self, code, message=None):
        # The answer's status joins the request's record, so a test can tell what was accepted.
        entry = getattr(self, "recorded_entry", None)
        if entry is not None and "status" not in entry:
            entry["status"] = code
        super().send_response(code, message)

    def reply_empty(self, status, extra=None):
        self.send_response(status)
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve(self, head):
        split = urlsplit(self.path)
        path = unquote(split.path)
        query = {k: v[-1] for k, v in parse_qs(split.query).items()}
        if path == "/_requests":
            with self.state.lock:
                self.reply_json(200, list(self.state.requests))
            return
        self.record_request(path, split.query)
        if auth_endpoints.handle(self, self.state.auth, path, split.query, b""):
            return
        if online_endpoints.handle(self, self.state.online, path, b""):
            return

        redirects = int(query.get("redirect", "0"))
        if redirects > 0:
            query["redirect"] = str(redirects - 1)
            host = query.get("redirect_host", "127.0.0.1")
            port = self.server.server_address[1]
            location = "http://%s:%d%s?%s" % (host, port, split.path, urlencode(query))
            self.reply_empty(302, {"Location": location})
            return

        target = os.path.realpath(os.path.join(self.state.root, path.lstrip("/")))
        if not target.startswith(self.state.root + os.sep) or not os.path.isfile(target):
            self.reply_json(404, {"error": "not found"})
            return

        times = int(query.get("times", "1"))
        faulty = self.state.count(self.path) <= times

        if faulty and "status" in query:
            self.reply_empty(int(query["status"]))
            return

        size = os.path.getsize(target)
        wanted = None if query.get("ignore_range") == "1" else parse_range(self.headers.get("Range"), size)
        if wanted and wanted[0] >= size:
            self.reply_empty(416, {"Content-Range": "bytes */%d" % size})
            return
        if wanted and faulty and "range_from" in query:
            wanted = (min(int(query["range_from"]), size - 1), wanted[1])
        start, end = wanted if wanted else (0, size - 1)
        length = max(end - start + 1, 0)
        extra = int(query.get("extra", "0")) if faulty else 0
        no_length = faulty and query.get("no_length") == "1"

        self.send_response(206 if wanted else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length + extra))
        if wanted:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if head:
            return

        send_limit = length
        drop = False
        if faulty and "drop_after" in query:
            send_limit = min(length, int(query["drop_after"]))
            drop = True
        if faulty and "short" in query:
            send_limit = max(length - int(query["short"]), 0)
        corrupt_at = None
        if faulty and query.get("corrupt") == "1":
            corrupt_at = int(query.get("corrupt_at", size // 2))
        stall_after = int(query["stall_after"]) if faulty and "stall_after" in query else None
        stall_ms = int(query.get("stall_ms", "60000"))
        rate = int(query.get("rate", self.state.default_rate or 0))

        plain = send_limit == length and corrupt_at is None and stall_after is None and not rate
        try:
            with open(target, "rb") as f:
                if plain:
                    self.wfile.flush()
                    self.connection.sendfile(f, start, length)
                else:
                    self.send_slowly(f, start, send_limit, corrupt_at, stall_after, stall_ms, rate)
            if extra and send_limit == length:
                self.send_extra(extra)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if send_limit < length:
            self.close_connection = True
            self.wfile.flush()
            if drop:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.connection.shutdown(socket.SHUT_WR)

    def send_extra(self, count):
        rng = random.Random(count)
        while count:
            piece = min(count, CHUNK)
            self.wfile.write(rng.randbytes(piece))
            count -= piece
        self.wfile.flush()

    def send_slowly(self, f, start, count, corrupt_at, stall_after, stall_ms, rate):
        f.seek(start)
        sent = 0
        began = time.monotonic()
        while sent < count:
            piece = CHUNK if not rate else max(min(CHUNK, rate // 20), 1)
            piece = min(piece, count - sent)
            if stall_after is not None and sent < stall_after:
                piece = min(piece, stall_after - sent)
            data = bytearray(f.read(piece))
            if not data:
                break
            offset = start + sent
            if corrupt_at is not None and offset <= corrupt_at < offset + len(data):
                data[corrupt_at - offset] ^= 0xFF
            self.wfile.write(data)
            self.wfile.flush()
            sent += len(data)
            if stall_after is not None and sent == stall_after:
                time.sleep(stall_ms / 1000.0)
                stall_after = None
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)


def generate(root, description):
    parts = description.split(":")
    name, size = parts[0], int(parts[1])
    seed = int(parts[2]) if len(parts) > 2 else 1
    os.makedirs(os.path.join(root, "models"), exist_ok=True)
    rng = random.Random(seed)
    path = os.path.join(root, "models", name)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 22)
            f.write(rng.randbytes(n))
            left -= n
    return path


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_demo(root, tool):
    models = [
        ("demo-large", "Demo Large", "A generated test model; the strongest of the demo set.", 16, "premium", 0.95, 11),
        ("demo-medium", "Demo Medium", "A generated test model of middling rank.", 8, "balanced", 0.86, 12),
        ("demo-small", "Demo Small", "A generated test model for small machines.", 2, "basic", 0.78, 13),
    ]
    os.makedirs(os.path.join(root, "models"), exist_ok=True)
    entries = []
    for model_id, name, description, ram, quality, score, seed in models:
        path = os.path.join(root, "models", model_id + ".gguf")
        if not os.path.exists(path):
            subprocess.run([tool, "--out", path, "--seed", str(seed)], check=True)
        entries.append({
            "id": model_id,
            "display_name": name,
            "description": description,
            "bytes": os.path.getsize(path),
            "sha256": sha256_of(path),
            "min_ram_gb": ram,
            "quality_label": quality,
            "benchmark_score": score,
            "supported_platforms": ["macos", "windows", "linux"],
            "download_url": "https://models.corvane.test/models/%s.gguf" % model_id,
        })
    with open(os.path.join(root, "model_catalog.json"), "w") as f:
        json.dump({"schema_version": 1, "entries": entries}, f, indent=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0, help="default bytes per second for file bodies")
    parser.add_argument("--generate", action="append", default=[], metavar="NAME:SIZE[:SEED]")
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--gguf-tool", help="make-test-model, for --demo")
    args = parser.parse_args()

    os.makedirs(args.root, exist_ok=True)
    for description in args.generate:
        generate(args.root, description)
    if args.demo:
        if not args.gguf_tool:
            parser.error("--demo needs --gguf-tool")
        write_demo(args.root, args.gguf_tool)

    Handler.state = State(args.root, args.rate)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    print("PORT %d" % port, flush=True)
    if args.demo:
        print("export CORVANE_MODEL_CATALOG_URL=http://127.0.0.1:%d/model_catalog.json" % port, flush=True)
        print("export CORVANE_MODEL_DOWNLOAD_BASE=http://127.0.0.1:%d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
