#!/usr/bin/env python3
"""The page's server (scripts/serve_site.py) on the loopback: nothing outside
the site through any encoding, PORT and HOST, slow and many clients, and
conditional requests.

  python3 tests/serve_site_test.py [TestClass ...]
"""

import http.client
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "scripts", "serve_site.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import serve_site  # noqa: E402

SECRET = b"a secret kept outside the site"
# Guards against a hang; no test waits this long when the server is right.
GUARD_SECONDS = 30
ACCEPTS = ("", "gzip", "br", "br, gzip")


def Write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def MakeSite(top):
    """A site beside a folder outside it, with links out of the site from
    the plain files and from each compressed form."""
    site, outside = os.path.join(top, "site"), os.path.join(top, "outside")
    secret = os.path.join(outside, "secret.txt")
    for name in ("secret.txt", "secret.txt.gz", "secret.txt.br"):
        Write(os.path.join(outside, name), SECRET)
    Write(os.path.join(site, "index.html"), b"<p>the page</p>")
    Write(os.path.join(site, "sub", "index.html"), b"<p>a folder's page</p>")
    for name in ("page.js", "gz-out.html", "br-out.html", "both-out.html", "to-folder.html",
                 "fifo.html", "plain-out.html.gz", "plain-out.html.br"):
        Write(os.path.join(site, name), b"plain " + name.encode())
    Write(os.path.join(site, "page.js.gz"), b"gzip page.js")
    Write(os.path.join(site, "page.js.br"), b"br page.js")
    Write(os.path.join(site, "br-out.html.gz"), b"gzip br-out.html")
    links = {
        "plain-out.html": "../outside/secret.txt",
        "plain-absolute.html": secret,
        "gz-out.html.gz": "../outside/secret.txt",
        "br-out.html.br": secret,
        "both-out.html.gz": "../outside/secret.txt.gz",
        "both-out.html.br": "../outside/secret.txt.br",
        "to-folder.html.gz": "sub",
        "chain.html": "plain-out.html",
        "out": "../outside",
        "inside.js": "page.js",
        "inside.js.gz": "page.js.gz",
    }
    for name, target in links.items():
        os.symlink(target, os.path.join(site, name))
    os.mkfifo(os.path.join(site, "fifo.html.gz"))
    return site, secret


class Served:
    """The server in this process, on a free port of 127.0.0.1."""

    def __init__(self, site, **limits):
        self.server = serve_site.SiteServer(site, "127.0.0.1", 0, **limits)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.server.server_close()

    def Connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=GUARD_SECONDS)


def Get(port, target, headers=None, method="GET", connection=None):
    """(status, response, body) of one request, its target sent as it is, on
    the connection given or on one of its own."""
    own = connection is None
    if own:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=GUARD_SECONDS)
    try:
        connection.request(method, target, headers=headers or {})
        response = connection.getresponse()
        return response.status, response, response.read()
    finally:
        if own:
            connection.close()


def ReadToEnd(connection):
    """Everything the server sends until it closes the connection."""
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return data
        data += chunk


def ServerThreads(earlier):
    """The threads serving a connection, other than the EARLIER ones."""
    return [t for t in threading.enumerate()
            if t.name.endswith("(process_request_thread)") and t not in earlier]


class TempSite(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.TemporaryDirectory()
        self.site, self.secret = MakeSite(self.top.name)

    def tearDown(self):
        self.top.cleanup()


class Traversal(TempSite):
    def test_links_out_of_the_site_through_every_encoding(self):
        # The file each request gets, by Accept-Encoding: its body and coding.
        plain = lambda name: (b"plain " + name.encode(), None)  # noqa: E731
        cases = {
            "/plain-out.html": {accept: (404, None) for accept in ACCEPTS},
            "/plain-absolute.html": {accept: (404, None) for accept in ACCEPTS},
            "/chain.html": {accept: (404, None) for accept in ACCEPTS},
            "/out/secret.txt": {accept: (404, None) for accept in ACCEPTS},
            "/gz-out.html": {accept: plain("gz-out.html") for accept in ACCEPTS},
            "/both-out.html": {accept: plain("both-out.html") for accept in ACCEPTS},
            "/to-folder.html": {accept: plain("to-folder.html") for accept in ACCEPTS},
            "/fifo.html": {accept: plain("fifo.html") for accept in ACCEPTS},
            "/br-out.html": {"": plain("br-out.html"), "br": plain("br-out.html"),
                             "gzip": (b"gzip br-out.html", "gzip"),
                             "br, gzip": (b"gzip br-out.html", "gzip")},
            # Links that stay inside are followed.
            "/inside.js": {"": (b"plain page.js", None), "br": (b"plain page.js", None),
                           "gzip": (b"gzip page.js", "gzip"), "br, gzip": (b"gzip page.js", "gzip")},
            "/page.js": {"": (b"plain page.js", None), "gzip": (b"gzip page.js", "gzip"),
                         "br": (b"br page.js", "br"), "br, gzip": (b"br page.js", "br")},
        }
        with Served(self.site) as served:
            for target, by_accept in cases.items():
                for accept, expected in by_accept.items():
                    with self.subTest(target=target, accept=accept):
                        status, response, body = Get(served.port, target, {"Accept-Encoding": accept})
                        self.assertNotIn(SECRET, body)
                        if expected == (404, None):
                            self.assertEqual(status, 404)
                            continue
                        self.assertEqual(status, 200)
                        self.assertEqual((body, response.getheader("Content-Encoding")), expected)

    def test_dot_dots_encoded_names_and_absolute_paths_in_the_request(self):
        outside = self.secret
        targets = [
            "/../outside/secret.txt",
            "/%2e%2e/outside/secret.txt",
            "/%2E%2E%2Foutside%2Fsecret.txt",
            "/..%2foutside/secret.txt",
            "/sub/../../outside/secret.txt",
            "/sub/%2e%2e/%2e%2e/outside/secret.txt",
            "/out/../outside/secret.txt",
            outside,
            "/" + outside,
            "/%2F" + outside.lstrip("/"),
            outside.replace("/", "%2F"),
            "outside/secret.txt",
            "http://127.0.0.1/../outside/secret.txt",
            "http://127.0.0.1/%2e%2e/outside/secret.txt",
            "http://127.0.0.1" + outside,
            "/index.html%00",
            "/%ff",
            "/sub",
        ]
        with Served(self.site) as served:
            for target in targets:
                for accept in ACCEPTS:
                    with self.subTest(target=target, accept=accept):
                        status, _, body = Get(served.port, target, {"Accept-Encoding": accept})
                        self.assertIn(status, (400, 404))
                        self.assertNotIn(SECRET, body)
            # A whole address in the request line names the site's own file.
            status, _, body = Get(served.port, f"http://127.0.0.1:{served.port}/page.js")
            self.assertEqual((status, body), (200, b"plain page.js"))
            self.assertEqual(Get(served.port, "/sub/")[2], b"<p>a folder's page</p>")


class Conditional(TempSite):
    def test_each_representation_has_its_validator_and_gets_304(self):
        with Served(self.site) as served:
            connection = http.client.HTTPConnection("127.0.0.1", served.port, timeout=GUARD_SECONDS)
            self.addCleanup(connection.close)
            tags = {}
            for accept in ("br", "gzip", ""):
                status, response, body = Get(served.port, "/page.js", {"Accept-Encoding": accept},
                                             connection=connection)
                self.assertEqual((status, response.version), (200, 11))
                self.assertEqual(response.getheader("Vary"), "Accept-Encoding")
                self.assertEqual(response.getheader("Cache-Control"), "no-cache")
                tags[accept] = response.getheader("ETag")
                self.assertRegex(tags[accept], r'^"[^"]+"$')
            self.assertEqual(len(set(tags.values())), 3, tags)
            socket_before = connection.sock
            for accept, tag in tags.items():
                for method in ("GET", "HEAD"):
                    for match in (tag, f'"other", W/{tag}', "*"):
                        with self.subTest(accept=accept, method=method, match=match):
                            status, response, body = Get(
                                served.port, "/page.js",
                                {"Accept-Encoding": accept, "If-None-Match": match},
                                method=method, connection=connection)
                            self.assertEqual((status, body), (304, b""))
                            self.assertEqual(response.getheader("ETag"), tag)
                            self.assertEqual(response.getheader("Vary"), "Accept-Encoding")
            # The connection stayed open through every answer.
            self.assertIs(connection.sock, socket_before)
            # Another representation's tag, or none that matches, gets the file.
            for accept, match in (("gzip", tags["br"]), ("", tags["gzip"]), ("br", '"other"'),
                                  ("br", "not-a-tag")):
                with self.subTest(accept=accept, match=match):
                    status, response, body = Get(served.port, "/page.js",
                                                 {"Accept-Encoding": accept, "If-None-Match": match})
                    self.assertEqual(status, 200)
                    self.assertEqual(response.getheader("ETag"), tags[accept])

    def test_a_rebuilt_file_is_sent_again_even_with_its_size_and_time(self):
        with Served(self.site) as served:
            for accept, name in (("br", "page.js.br"), ("", "page.js")):
                with self.subTest(accept=accept):
                    _, response, before = Get(served.port, "/page.js", {"Accept-Encoding": accept})
                    tag = response.getheader("ETag")
                    path = os.path.join(self.site, name)
                    times = os.stat(path)
                    Write(path, before.upper())
                    os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))
                    status, response, body = Get(served.port, "/page.js",
                                                 {"Accept-Encoding": accept, "If-None-Match": tag})
                    self.assertEqual((status, body), (200, before.upper()))
                    self.assertNotEqual(response.getheader("ETag"), tag)


class SlowClients(TempSite):
    def test_a_request_must_come_whole_within_the_time_limit(self):
        with Served(self.site, header_seconds=1) as served:
            with self.subTest("half sent"):
                with served.Connect() as connection:
                    connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
                    self.assertRegex(ReadToEnd(connection), rb"^HTTP/1.1 408 ")
            with self.subTest("a byte at a time, never done"):
                with served.Connect() as connection:
                    connection.sendall(b"GET / HTTP/1.1\r\n")
                    ended = time.monotonic() + GUARD_SECONDS
                    answer = None
                    while answer is None and time.monotonic() < ended:
                        try:
                            connection.sendall(b"X")
                        except OSError:
                            answer = b""
                        if select.select([connection], [], [], 0.1)[0]:
                            answer = ReadToEnd(connection)
                    self.assertIsNotNone(answer, "the trickling client was never stopped")
                    self.assertRegex(answer, rb"^(HTTP/1.1 408 |$)")
            with self.subTest("no version: answered at once, not waited for"):
                with served.Connect() as connection:
                    connection.sendall(b"GET /\r\n")
                    self.assertRegex(ReadToEnd(connection), rb"^HTTP/1.1 400 ")
            with self.subTest("an idle connection after an answer"):
                connection = http.client.HTTPConnection("127.0.0.1", served.port, timeout=GUARD_SECONDS)
                self.addCleanup(connection.close)
                self.assertEqual(Get(served.port, "/", connection=connection)[0], 200)
                self.assertEqual(ReadToEnd(connection.sock), b"")

    def test_connections_beyond_the_bound_are_refused_at_once(self):
        bound = 8
        earlier = set(threading.enumerate())
        with Served(self.site, header_seconds=GUARD_SECONDS * 2, max_connections=bound) as served:
            held = [served.Connect() for _ in range(bound)]
            for connection in held:
                connection.sendall(b"GET / HTTP/1.1\r\n")
            ended = time.monotonic() + GUARD_SECONDS
            while len(ServerThreads(earlier)) < bound and time.monotonic() < ended:
                time.sleep(0.01)
            # Half-sent requests beyond the bound: each is answered 503 at
            # once, and no thread more is made.
            for _ in range(200):
                with served.Connect() as connection:
                    connection.sendall(b"GET / HTTP/1.1\r\n")
                    self.assertRegex(ReadToEnd(connection), rb"^HTTP/1.1 503 ")
            self.assertEqual(len(ServerThreads(earlier)), bound)
            for connection in held:
                connection.close()
            # The slots come back as the held clients go.
            status = None
            while status != 200 and time.monotonic() < ended:
                status = Get(served.port, "/")[0]
            self.assertEqual(status, 200)


def Run(*args, env=None):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                          timeout=GUARD_SECONDS, env=env)


def HasIpv6Loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class Addresses(TempSite):
    def assertOneLine(self, run, pattern):
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertRegex(run.stderr, pattern)

    def test_port_and_host_are_taken_strictly(self):
        for port in ("", "0", "65536", "99999999999", "9" * 5000, "²", "١٢٣٤", "12a", " 80",
                     "8000\n", "-1", "+80", "1e3", "0x50", "８０"):
            with self.subTest(port=port[:12]):
                self.assertOneLine(Run("--check", self.site, "127.0.0.1", port), r'^web\.sh: PORT=".*" ')
        with self.subTest("a newline is shown, not written"):
            self.assertIn('PORT="80\\x0a"', Run("--check", self.site, "127.0.0.1", "80\n").stderr)
        for host in ("", "localhost", "example.org", "127.1", "256.0.0.1", "01.2.3.4", "[::1]",
                     "::1]", "1.2.3.4 ", ":::", "::1\n"):
            with self.subTest(host=host):
                self.assertOneLine(Run("--check", self.site, host, "8000"), r'^web\.sh: HOST=".*" ')
        for host in ("192.0.2.1", "2001:db8::1"):
            with self.subTest(host=host):
                self.assertOneLine(Run("--check", self.site, host, "8000"), r"is no address of this machine")
        with self.subTest("the real start too"):
            self.assertOneLine(Run(self.site, "127.0.0.1", "²"), r'^web\.sh: PORT="²" ')

    def test_a_taken_port_is_one_line_naming_another(self):
        families = [("127.0.0.1", socket.AF_INET)] + ([("::1", socket.AF_INET6)] if HasIpv6Loopback() else [])
        for host, family in families:
            with self.subTest(host=host), socket.socket(family) as taken:
                taken.bind((host, 0))
                taken.listen()
                port = taken.getsockname()[1]
                self.assertOneLine(Run("--check", self.site, host, str(port)),
                                   rf"^web\.sh: port {port} on {re.escape(host)} is taken: .*PORT={port + 1}")

    def test_every_kind_of_address_serves_the_page_where_it_says(self):
        hosts = ["127.0.0.1", "0.0.0.0"] + (["::1", "::"] if HasIpv6Loopback() else [])
        for host in hosts:
            with self.subTest(host=host):
                server = subprocess.Popen([sys.executable, SCRIPT, "--any-port", self.site, host],
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                try:
                    first = server.stdout.readline()
                    found = re.match(r"The page: http://(\[[0-9a-f:]+\]|[0-9.]+):(\d+)/", first)
                    self.assertIsNotNone(found, first)
                    shown, port = found.group(1).strip("[]"), int(found.group(2))
                    if host in ("0.0.0.0", "::"):
                        self.assertEqual(shown, "127.0.0.1")
                    else:
                        self.assertEqual(shown, host)
                    connection = http.client.HTTPConnection(shown, port, timeout=GUARD_SECONDS)
                    self.addCleanup(connection.close)
                    status, _, body = Get(port, "/", connection=connection)
                    self.assertEqual((status, body), (200, b"<p>the page</p>"))
                finally:
                    server.terminate()
                    server.wait()
                    server.stdout.close()

    def test_web_sh_says_a_bad_or_taken_address_before_building(self):
        # web.sh and the server in a copy of the scripts folder, where the
        # step after the check only says it was reached.
        scripts = os.path.join(self.top.name, "copy", "scripts")
        os.makedirs(scripts)
        for name in ("web.sh", "serve_site.py"):
            with open(os.path.join(ROOT, "scripts", name), "rb") as original:
                Write(os.path.join(scripts, name), original.read())
        Write(os.path.join(scripts, "install-deps.sh"), b"echo built; exit 1\n")
        cases = [({"PORT": "²"}, 'PORT="²"'), ({"PORT": "١٢٣٤"}, 'PORT="١٢٣٤"'),
                 ({"HOST": "localhost"}, 'HOST="localhost"')]
        family = socket.AF_INET6 if HasIpv6Loopback() else socket.AF_INET
        with socket.socket(family) as taken:
            host = "::1" if family == socket.AF_INET6 else "127.0.0.1"
            taken.bind((host, 0))
            taken.listen()
            port = taken.getsockname()[1]
            cases.append(({"HOST": host, "PORT": str(port)}, f"port {port} on {host} is taken"))
            for settings, expected in cases:
                with self.subTest(**settings):
                    run = subprocess.run(["bash", os.path.join(scripts, "web.sh")], capture_output=True,
                                         text=True, timeout=GUARD_SECONDS, env={**os.environ, **settings})
                    self.assertNotEqual(run.returncode, 0)
                    self.assertEqual(run.stdout, "", "nothing is built")
                    self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                    self.assertIn(expected, run.stderr)


if __name__ == "__main__":
    unittest.main()
