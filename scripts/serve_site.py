#!/usr/bin/env python3
"""Serves the built web page (build-web/site) over HTTP/1.1.

Each file is sent as the build precompressed it when the browser takes that
encoding: FILE.br for Brotli, FILE.gz for gzip, else FILE itself. Every file
sent, plain or compressed, lies inside the site folder once its links are
followed; no folder listings. Each answer carries an ETag (a digest of the
bytes it sends), so a browser asks again at every visit and gets 304 Not
Modified for what it holds, and a rebuilt file at once.

  serve_site.py [--check] SITE HOST PORT
  serve_site.py --any-port SITE HOST

HOST is an IP address: 127.0.0.1 or ::1 keep the page on this machine;
0.0.0.0 offers it to every IPv4 network this machine is on (a phone on the
same network), :: to every IPv6 and IPv4 one. PORT is 1 to 65535;
--any-port takes a free one (the address printed says which). --check only
tells whether the address can be had. Every failure is one line on standard
error and exit code 1.

A request's line and headers must come within HEADER_SECONDS (a browser's
idle connection is closed after as long), and at most MAX_CONNECTIONS are
served at once: any more are answered 503 at once.
"""

import errno
import hashlib
import http.server
import io
import ipaddress
import os
import re
import socket
import socketserver
import stat
import subprocess
import sys
import threading
import time
from http import HTTPStatus
from urllib.parse import unquote, urlsplit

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

HEADER_SECONDS = 10
MAX_CONNECTIONS = 100
# A client that takes no bytes of an answer for this long is dropped.
SEND_SECONDS = 30
SEND_CHUNK = 64 * 1024

# C0 and C1 controls and DEL, as \xNN, for messages and the log.
CONTROLS = {c: f"\\x{c:02x}" for c in (*range(0x20), *range(0x7F, 0xA0))}


def Shown(text):
    """TEXT for a message on one line: controls, other unprintable characters
    and bytes that were no UTF-8 escaped."""
    out = []
    for c in text:
        if c.isprintable():
            out.append(c)
        elif 0xDC80 <= ord(c) <= 0xDCFF:
            out.append(f"\\x{ord(c) - 0xDC00:02x}")
        elif ord(c) < 0x100:
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(f"\\u{ord(c):04x}")
    return "".join(out)


def Fail(message):
    print(f"web.sh: {message}", file=sys.stderr)
    sys.exit(1)


def ParsePort(text):
    """The port of TEXT, ASCII digits for 1 to 65535; None for anything else."""
    if not re.fullmatch(r"[0-9]+", text, re.ASCII) or len(text.lstrip("0")) > 5:
        return None
    port = int(text)
    return port if 1 <= port <= 65535 else None


def ParseHost(text):
    """The address family of TEXT, an IPv4 or IPv6 address; None for anything else."""
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        return None
    return socket.AF_INET6 if address.version == 6 else socket.AF_INET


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


def SiteName(site, target):
    """The path in SITE that a request's target names, its links not
    followed; None for a target that names none."""
    if re.match(r"https?://", target, re.IGNORECASE):
        target = urlsplit(target).path or "/"
    if not target.startswith("/"):
        return None
    path = target.split("?", 1)[0].split("#", 1)[0]
    try:
        path = unquote(path, errors="strict")
    except UnicodeDecodeError:
        return None
    if "\0" in path:
        return None
    if path.endswith("/"):
        path += "index.html"
    return os.path.join(site, path.lstrip("/"))


def InsideSite(site, name):
    """The real path of NAME when it lies inside SITE once every link on its
    way is followed; None otherwise."""
    real = os.path.realpath(name)
    if real == site or os.path.commonpath([real, site]) != site:
        return None
    return real


def ReadInside(site, name):
    """The bytes of the regular file NAME when it lies inside SITE; None
    otherwise."""
    real = InsideSite(site, name)
    if real is None:
        return None
    try:
        # Not a link any more (a link put there since is refused), and a
        # FIFO does not hold the open.
        fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        with open(fd, "rb", closefd=False) as file:
            return file.read()
    except OSError:
        return None
    finally:
        os.close(fd)


def Representation(site, target, accept_encoding):
    """(name, bytes, coding) of what a request for TARGET gets from SITE:
    the first compressed form the browser takes that lies inside the site,
    else the plain file (coding None); None when the plain file is not
    there or not inside."""
    name = SiteName(site, target)
    real = name and InsideSite(site, name)
    if not real or not os.path.isfile(real):
        return None
    accepted = AcceptedEncodings(accept_encoding)
    for coding, suffix in ENCODINGS:
        if coding in accepted:
            variant = ReadInside(site, name + suffix)
            if variant is not None:
                return name, variant, coding
    plain = ReadInside(site, name)
    return None if plain is None else (name, plain, None)


ENTITY_TAG = re.compile(r'\s*(\*|(?:W/)?"[^"]*")\s*(?:,|$)')


def MatchesAny(header, etag):
    """Whether an If-None-Match header names ETAG (weakly compared) or is *."""
    at = 0
    while at < len(header):
        found = ENTITY_TAG.match(header, at)
        if not found or found.end() == at:
            return False
        tag = found.group(1)
        if tag == "*" or tag.removeprefix("W/") == etag:
            return True
        at = found.end()
    return False


class DeadlineReader(io.RawIOBase):
    """The connection's incoming bytes; every read fails with TimeoutError
    once the deadline set for the request has passed."""

    def __init__(self, connection):
        self.connection = connection
        self.deadline = None
        self.got_bytes = False

    def StartRequest(self, seconds):
        self.deadline = time.monotonic() + seconds
        self.got_bytes = False

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request's headers came too slowly")
        self.connection.settimeout(left)
        try:
            count = self.connection.recv_into(buffer)
        finally:
            self.connection.settimeout(SEND_SECONDS)
        self.got_bytes = self.got_bytes or count > 0
        return count


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "copper-walruses"

    def setup(self):
        super().setup()
        self.connection.settimeout(SEND_SECONDS)
        # Requests are read through the deadline (the socket's own file is
        # let go so that closing the connection closes it).
        self.rfile.close()
        self.reader = DeadlineReader(self.connection)
        self.rfile = io.BufferedReader(self.reader)

    def handle_one_request(self):
        self.reader.StartRequest(self.server.header_seconds)
        # What an answer before a whole request line needs.
        self.command, self.requestline, self.request_version = None, "", "HTTP/1.0"
        reading = True
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if len(self.raw_requestline) > 65536:
                self.send_error(HTTPStatus.REQUEST_URI_TOO_LONG)
                return
            if not self.raw_requestline:
                self.close_connection = True
                return
            if len(self.raw_requestline.split()) == 2:
                # An HTTP/0.9 request has no headers to wait for.
                self.requestline = Shown(str(self.raw_requestline, "iso-8859-1").rstrip("\r\n"))
                self.send_error(HTTPStatus.BAD_REQUEST, "A request needs its HTTP version")
                return
            if not self.parse_request():
                return
            reading = False
            method = getattr(self, "do_" + self.command, None)
            if method is None:
                self.send_error(HTTPStatus.NOT_IMPLEMENTED, f"Unsupported method ({self.command!r})")
                return
            method()
            self.wfile.flush()
        except TimeoutError:
            self.close_connection = True
            # An idle connection just ends; a request left half-sent is told.
            if reading and self.reader.got_bytes:
                self.command = None
                try:
                    self.send_error(HTTPStatus.REQUEST_TIMEOUT)
                except OSError:
                    pass
        except ConnectionError:
            self.close_connection = True

    def Send(self, with_body):
        chosen = Representation(self.server.site, self.path, self.headers.get("Accept-Encoding"))
        if chosen is None:
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        name, data, coding = chosen
        etag = '"' + hashlib.sha256(data).hexdigest()[:32] + '"'
        if MatchesAny(self.headers.get("If-None-Match", ""), etag):
            self.send_response(HTTPStatus.NOT_MODIFIED)
            self.SendValidators(etag)
            self.end_headers()
            return
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        if coding:
            self.send_header("Content-Encoding", coding)
        self.SendValidators(etag)
        self.end_headers()
        if with_body:
            view = memoryview(data)
            for at in range(0, len(data), SEND_CHUNK):
                self.wfile.write(view[at:at + SEND_CHUNK])

    def SendValidators(self, etag):
        self.send_header("ETag", etag)
        self.send_header("Vary", "Accept-Encoding")
        # Asked again at every visit: a rebuilt page is taken at once.
        self.send_header("Cache-Control", "no-cache")

    def do_GET(self):
        self.Send(True)

    def do_HEAD(self):
        self.Send(False)

    def log_message(self, format, *args):
        message = (format % args).translate(CONTROLS)
        sys.stderr.write("%s %s\n" % (self.address_string(), message))


class SiteServer(http.server.ThreadingHTTPServer):
    """One thread a connection, at most max_connections of them."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, site, host, port, header_seconds=HEADER_SECONDS,
                 max_connections=MAX_CONNECTIONS):
        self.address_family = ParseHost(host)
        self.site = os.path.realpath(site)
        self.header_seconds = header_seconds
        self.slots = threading.BoundedSemaphore(max_connections)
        self.dual_stack = False
        super().__init__((host, port), SiteHandler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6 and ipaddress.ip_address(self.server_address[0]).is_unspecified:
            # :: takes IPv4 too, where the system allows.
            try:
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
                self.dual_stack = True
            except OSError:
                pass
        # Bound without HTTPServer's name lookup, which may wait for a network.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            self.Refuse(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def Refuse(self, request):
        """Answers 503 without waiting for the client."""
        body = b"Too many connections: try again in a moment.\n"
        answer = (b"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\n"
                  b"Content-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n\r\n%s"
                  % (len(body), body))
        try:
            request.setblocking(False)
            request.send(answer)
            # What the client sent is taken, so that closing sends no reset.
            request.recv(65536)
        except OSError:
            pass
        self.shutdown_request(request)


def LocalAddresses():
    """This machine's addresses other than the loopback, as hostname -I has them."""
    try:
        out = subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=5).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    addresses = []
    for text in out.split():
        try:
            address = ipaddress.ip_address(text)
        except ValueError:
            continue
        if not address.is_loopback and not address.is_link_local:
            addresses.append(address)
    return addresses


def Address(host, port):
    """The page's address on HOST."""
    if ":" in host:
        host = "[" + host.replace("%", "%25") + "]"
    return f"http://{host}:{port}/"


def main(argv):
    options = []
    while argv[:1] in (["--check"], ["--any-port"]):
        options.append(argv.pop(0))
    check, any_port = "--check" in options, "--any-port" in options
    if len(argv) != (2 if any_port else 3):
        Fail("usage: serve_site.py [--check] SITE HOST PORT, or serve_site.py --any-port SITE HOST")
    site, host = argv[:2]
    if ParseHost(host) is None:
        Fail(f'HOST="{Shown(host)}" is not an IP address: 127.0.0.1 or ::1 for this machine, '
             f"0.0.0.0 or :: for every network")
    port = 0
    if not any_port:
        port = ParsePort(argv[2])
        if port is None:
            Fail(f'PORT="{Shown(argv[2])}" is not a port number (1 to 65535)')
    site = os.path.realpath(site)
    if not check and not os.path.isfile(os.path.join(site, "index.html")):
        Fail(f"no page in {Shown(site)}: build it first (bash scripts/web.sh --build-only)")

    try:
        server = SiteServer(site, host, port)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            Fail(f"port {port} on {host} is taken: choose another with PORT=, e.g. PORT={port + 1 if port < 65535 else 8000}")
        if error.errno == errno.EACCES:
            Fail(f"port {port} needs more rights than this user has: choose another with PORT=, e.g. PORT=8000")
        if isinstance(error, socket.gaierror) or error.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
            Fail(f'HOST="{host}" is no address of this machine (127.0.0.1 or ::1, or 0.0.0.0 or :: for every network)')
        Fail(f"cannot serve on {host}:{port}: {error.strerror or error}")
    if check:
        server.server_close()
        return 0
    port = server.server_address[1]
    if ipaddress.ip_address(host).is_unspecified:
        every_ipv4 = server.address_family == socket.AF_INET or server.dual_stack
        print(f"The page: {Address('127.0.0.1' if every_ipv4 else '::1', port)} on this machine", flush=True)
        for address in LocalAddresses():
            if (address.version == 4 and every_ipv4) or (address.version == 6 and host == "::"):
                print(f"  and {Address(str(address), port)} from another device on the same network", flush=True)
    else:
        print(f"The page: {Address(host, port)}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
