#!/usr/bin/env python3
"""Serves the built web page (build-web/site) over HTTP.

Each file is sent as the build precompressed it when the browser takes that
encoding: FILE.br for Brotli, FILE.gz for gzip, else FILE itself. Only
files inside the site folder are served, and no folder listings.

  serve_site.py [--check] SITE HOST PORT

HOST 127.0.0.1 keeps the page on this machine; 0.0.0.0 offers it to every
network this machine is on (a phone on the same network). PORT 0 takes any
free port. --check only tells whether the address can be had. Every
failure is one line on standard error and exit code 1.
"""

import errno
import http.server
import os
import socket
import subprocess
import sys
from urllib.parse import unquote

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".png": "image/png",
    ".json": "application/json",
    ".txt": "text/plain; charset=utf-8",
}
# Encodings in the order they are preferred, with the suffix of their files.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def Fail(message):
    print(f"web.sh: {message}", file=sys.stderr)
    sys.exit(1)


def AcceptedEncodings(header):
    """The codings an Accept-Encoding header allows (q=0 refuses one)."""
    accepted = set()
    for item in (header or "").split(","):
        name, _, params = item.strip().partition(";")
        quality = 1.0
        for param in params.split(";"):
            key, _, value = param.strip().partition("=")
            if key == "q":
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        if name and quality > 0:
            accepted.add(name.strip().lower())
    return accepted


class SiteHandler(http.server.BaseHTTPRequestHandler):
    site = ""
    server_version = "copper-walruses"

    def Resolve(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        try:
            path = unquote(path, errors="strict")
            if path.endswith("/"):
                path += "index.html"
            full = os.path.realpath(os.path.join(self.site, path.lstrip("/")))
            if os.path.commonpath([full, self.site]) != self.site or not os.path.isfile(full):
                return None
        except (UnicodeDecodeError, ValueError):
            # Bytes that are no UTF-8, or a NUL in the name.
            return None
        return full

    def Send(self, with_body):
        full = self.Resolve()
        if full is None:
            self.send_error(404)
            return
        accepted = AcceptedEncodings(self.headers.get("Accept-Encoding"))
        encoding, body = None, full
        for name, suffix in ENCODINGS:
            if name in accepted and os.path.isfile(full + suffix):
                encoding, body = name, full + suffix
                break
        try:
            with open(body, "rb") as file:
                data = file.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(full)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Vary", "Accept-Encoding")
        # A rebuilt page is taken at the next visit.
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        if with_body:
            self.wfile.write(data)

    def do_GET(self):
        self.Send(True)

    def do_HEAD(self):
        self.Send(False)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


def LocalAddresses():
    """This machine's IPv4 addresses other than the loopback, as hostname -I has them."""
    try:
        out = subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=5).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    return [a for a in out.split() if "." in a and not a.startswith("127.")]


def main(argv):
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    if len(argv) != 3:
        Fail("usage: serve_site.py [--check] SITE HOST PORT")
    site, host, port_text = argv
    if not port_text.isdigit() or int(port_text) > 65535:
        Fail(f'PORT="{port_text}" is not a port number (0 to 65535)')
    port = int(port_text)
    site = os.path.realpath(site)
    if not check and not os.path.isfile(os.path.join(site, "index.html")):
        Fail(f"no page in {site}: build it first (bash scripts/web.sh --build-only)")

    SiteHandler.site = site
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    try:
        server = http.server.ThreadingHTTPServer((host, port), SiteHandler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            Fail(f"port {port} on {host} is taken: choose another with PORT=, e.g. PORT={port + 1 if port < 65535 else 8000}")
        if error.errno == errno.EACCES:
            Fail(f"port {port} needs more rights than this user has: choose another with PORT=, e.g. PORT=8000")
        if isinstance(error, socket.gaierror) or error.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
            Fail(f'HOST="{host}" is no address of this machine (127.0.0.1, or 0.0.0.0 for every network)')
        Fail(f"cannot serve on {host}:{port}: {error.strerror or error}")
    if check:
        server.server_close()
        return 0
    port = server.server_address[1]
    if host in ("0.0.0.0", ""):
        print(f"The page: http://127.0.0.1:{port}/ on this machine", flush=True)
        for address in LocalAddresses():
            print(f"  and http://{address}:{port}/ from another device on the same network", flush=True)
    else:
        shown = f"[{host}]" if ":" in host else host
        print(f"The page: http://{shown}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
