"""CoverageMap.from_url against real servers on 127.0.0.1: what the server sees, what the caller
gets back, proxies, TLS, redirects and the interpreter released while the fetch waits."""

import base64
import http.client
import http.server
import json
import os
import pathlib
import socket
import ssl
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from veldmark_tessaly import CoverageMap

MARKER = "$veldmark_tessaly::number"
PROXY_VARIABLES = [
    name
    for base in ("ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY")
    for name in (base, base.lower())
]

SPEC = {
    "openapi": "3.0.0",
    "info": {"title": "Items", "version": "1"},
    "paths": {"/items": {"get": {"responses": {"200": {"description": "ok"}}}}},
}
SPEC_TEXT = json.dumps(SPEC).encode()
# Read as JSON the number keeps its text 1.50; read as YAML it becomes 1.5: the order shows.
ORDER_PROBE = b'{"openapi": "3.0.0", "x": 1.50, "paths": {}}'
HTML_PAGE = b"""<!DOCTYPE html>
<html>
<head><title>Not an API</title></head>
<body>
  <p>Hello: world</p>
</body>
</html>
"""


@pytest.fixture(autouse=True)
def clean_environment(monkeypatch):
    for name in PROXY_VARIABLES + ["REQUEST_METHOD", "_VELDMARK_XDIST", "SSLKEYLOGFILE"]:
        monkeypatch.delenv(name, raising=False)


# ---- servers ------------------------------------------------------------------------------------


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # The client drops connections it has no use for (after a failing status, say).
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


class Server:
    """http.server in a thread. `routes` maps a path (query included) to a function of the
    handler that answers it; unknown paths get 404. Every request is recorded."""

    def __init__(self, routes=None, tls_context=None):
        self.routes = dict(routes or {})
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append(
                    {"line": self.requestline, "path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}
                )
                route = outer.routes.get(self.path)
                if route is None:
                    send(self, 404, b"")
                else:
                    route(self)

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        if tls_context is not None:
            self.httpd.socket = tls_context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def url(self, path="/spec.json", scheme="http", userinfo=""):
        return f"{scheme}://{userinfo}127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def send(handler, status, body, headers=(), reason=None):
    handler.send_response(status, reason)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def body_route(body, status=200, headers=(), reason=None):
    return lambda handler: send(handler, status, body, headers, reason)


def redirect_route(location, status=302):
    return body_route(b"", status, [("Location", location)])


@pytest.fixture
def server():
    servers = []

    def start(routes=None, tls_context=None):
        started = Server(routes, tls_context)
        servers.append(started)
        return started

    yield start
    for started in servers:
        started.close()


class RecordingProxy:
    """A forward proxy for plain HTTP that records what it is asked and relays it; CONNECT
    tunnels are recorded and refused."""

    def __init__(self):
        self.seen = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.seen.append({"line": self.requestline, "headers": {k.lower(): v for k, v in self.headers.items()}})
                target = http.client.urlsplit(self.path)
                connection = http.client.HTTPConnection(target.hostname, target.port, timeout=5)
                forwarded = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-connection", "connection")}
                connection.request("GET", target.path + (f"?{target.query}" if target.query else ""), headers=forwarded)
                answer = connection.getresponse()
                send(self, answer.status, answer.read(), reason=answer.reason)
                connection.close()

            def do_CONNECT(self):
                outer.seen.append({"line": self.requestline, "headers": {k.lower(): v for k, v in self.headers.items()}})
                send(self, 502, b"")
                self.close_connection = True

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, args=(0.05,), daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture
def proxies():
    started = [RecordingProxy(), RecordingProxy()]
    yield started
    for proxy in started:
        proxy.close()


@pytest.fixture(scope="module")
def self_signed(tmp_path_factory):
    """A certificate for 127.0.0.1 that no public root vouches for, and its key."""
    directory = tmp_path_factory.mktemp("tls")
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", str(key), "-out", str(cert)],
        check=True,
        capture_output=True,
    )
    return cert, key


def tls_server_context(self_signed):
    cert, key = self_signed
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def fetch_error(url, exception=OSError):
    with pytest.raises(exception) as caught:
        CoverageMap.from_url(url)
    assert type(caught.value) is exception
    return str(caught.value)


# ---- the parse order ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("path", "yaml_first"),
    [
        ("/openapi.yaml", True),
        ("/openapi.yml", True),
        ("/v1/openapi.yaml/", True),
        ("/openapi.YAML", False),
        ("/openapi.json", False),
        ("/openapi", False),
        ("/.yaml", False),
        ("/", False),
        ("/openapi?format=yaml", False),
        ("/dir.yaml/openapi", False),
    ],
)
def test_the_last_path_segment_decides_the_parse_order(server, path, yaml_first):
    srv = server({path: body_route(ORDER_PROBE)})
    probe = CoverageMap.from_url(srv.url(path), buffering=True).get_schema()["x"]
    assert probe == {MARKER: "1.5" if yaml_first else "1.50"}


def test_a_yaml_document_loads(server):
    srv = server({"/openapi.yml": body_route(b"openapi: 3.0.0\npaths:\n  /items:\n    get:\n      responses: {}\n")})
    assert CoverageMap.from_url(srv.url("/openapi.yml")).operation_report("GET", "/items") is not None


# ---- failures -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("status", "reason", "expected"),
    [
        (404, None, "HTTP status client error (404 Not Found)"),
        (500, None, "HTTP status server error (500 Internal Server Error)"),
        (503, "Down for maintenance", "HTTP status server error (503 Down for maintenance)"),
        (599, "", "HTTP status server error (599 <unknown status code>)"),
        (451, None, "HTTP status client error (451 Unavailable For Legal Reasons)"),
    ],
)
def test_failing_statuses_name_code_phrase_and_url(server, status, reason, expected):
    # The body is a valid document: it is never read.
    srv = server({"/spec.json": body_route(SPEC_TEXT, status, reason=reason)})
    assert fetch_error(srv.url()) == f"Failed to fetch schema: {expected} for url ({srv.url()})"
    assert len(srv.requests) == 1  # a single attempt


def test_the_status_error_names_the_final_url(server):
    srv = server({"/old.json": redirect_route("/gone.json")})
    message = fetch_error(srv.url("/old.json"))
    assert message == f"Failed to fetch schema: HTTP status client error (404 Not Found) for url ({srv.url('/gone.json')})"


def test_an_html_page_is_a_parse_error(server):
    srv = server({"/spec.json": body_route(HTML_PAGE, headers=[("Content-Type", "text/html")])})
    message = fetch_error(srv.url(), ValueError)
    assert message.startswith("Failed to parse schema: Parse error:\n  JSON: ")
    assert "\n  YAML: " in message


@pytest.mark.parametrize(
    ("url", "expected"),
    [
        ("openapi.json", "builder error"),
        ("not a url at all", "builder error"),
        ("", "builder error"),
        ("data:application/json,{}", "builder error for url (data:application/json,{})"),
        ("ftp://127.0.0.1/spec.json", "builder error for url (ftp://127.0.0.1/spec.json)"),
        ("file:///etc/hostname", "builder error for url (file:///etc/hostname)"),
        ("mailto:user:secret@example.com", "builder error for url (mailto:user:secret@example.com)"),
    ],
)
def test_urls_that_cannot_be_fetched_are_builder_errors(url, expected):
    assert fetch_error(url) == f"Failed to fetch schema: {expected}"


def test_nothing_listening_is_a_sending_error():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    url = f"http://u:pw@127.0.0.1:{port}/spec.json"
    assert fetch_error(url) == f"Failed to fetch schema: error sending request for url (http://127.0.0.1:{port}/spec.json)"


def test_a_body_cut_short_is_a_body_error(server):
    def cut_short(handler):
        handler.send_response(200)
        handler.send_header("Content-Length", "1000")
        handler.end_headers()
        handler.wfile.write(SPEC_TEXT[:20])
        handler.close_connection = True

    srv = server({"/spec.json": cut_short})
    assert fetch_error(srv.url()) == "Failed to fetch schema: request or response body error"


def test_a_server_that_never_answers_times_out_after_ten_seconds():
    # In a child process: a deadline that never fires must not stall the test run.
    script = textwrap.dedent(
        """
        import socket, sys, time
        from veldmark_tessaly import CoverageMap
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        url = "http://127.0.0.1:%d/spec.json" % listener.getsockname()[1]
        start = time.monotonic()
        try:
            CoverageMap.from_url(url)
        except OSError as error:
            print(repr(str(error) == "Failed to fetch schema: error sending request for url (" + url + ")"))
        print(time.monotonic() - start)
        """
    )
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    same_message, waited = child.stdout.split()
    assert same_message == "True"
    assert 9.5 <= float(waited) < 15


# ---- redirects ----------------------------------------------------------------------------------


def redirect_chain(server, hops):
    routes = {f"/hop/{n}": redirect_route(f"/hop/{n - 1}", status=(301, 302, 303, 307, 308)[n % 5]) for n in range(1, hops + 1)}
    routes["/hop/0"] = body_route(SPEC_TEXT)
    return server(routes)


def test_ten_redirects_are_followed(server):
    srv = redirect_chain(server, 10)
    assert CoverageMap.from_url(srv.url("/hop/10")).operation_report("GET", "/items") is not None
    assert len(srv.requests) == 11


def test_the_eleventh_redirect_fails(server):
    srv = redirect_chain(server, 11)
    assert fetch_error(srv.url("/hop/11")) == f"Failed to fetch schema: error following redirect for url ({srv.url('/hop/1')})"
    assert [r["path"] for r in srv.requests] == [f"/hop/{n}" for n in range(11, 0, -1)]


def test_a_redirect_to_another_scheme_fails(server):
    srv = server({"/spec.json": redirect_route("ftp://127.0.0.1/spec.json")})
    assert fetch_error(srv.url()) == f"Failed to fetch schema: error following redirect for url ({srv.url()})"


@pytest.mark.parametrize("status", [300, 302, 304])
def test_a_redirect_status_without_location_ends_the_chain(server, status):
    # Its body is read and parsed like any other final response's (304 has none).
    srv = server({"/spec.json": body_route(b"" if status == 304 else SPEC_TEXT, status)})
    if status == 304:
        assert CoverageMap.from_url(srv.url()).operation_report("GET", "/items") is None
    else:
        assert CoverageMap.from_url(srv.url()).operation_report("GET", "/items") is not None


# ---- credentials --------------------------------------------------------------------------------


def test_credentials_go_as_basic_auth_and_never_into_a_report(server, tmp_path):
    srv = server({"/spec.json": body_route(SPEC_TEXT)})
    url = srv.url(userinfo="al%20ice:s3cr%40t@")
    coverage = CoverageMap.from_url(url, buffering=True)

    (request,) = srv.requests
    assert request["line"] == "GET /spec.json HTTP/1.1"
    assert request["headers"] == {
        "host": f"127.0.0.1:{srv.port}",
        "accept": "*/*",
        "authorization": "Basic " + base64.b64encode(b"al ice:s3cr@t").decode(),
    }

    assert coverage.get_options() == {"base_path": None, "location": url}
    assert coverage.build_json_report()["schema_location"] == srv.url()
    reports = [
        coverage.generate_json_report(),
        coverage.generate_report(format="html"),
        coverage.generate_markdown_report(),
        coverage.generate_text_report(width=120),
    ]
    assert not any("s3cr" in text or "al%20ice" in text for text in reports)

    # A controlling process rebuilds the map from what the worker hands out.
    rebuilt = CoverageMap.from_dict(coverage.get_schema(), **coverage.get_options())
    assert rebuilt.build_json_report()["schema_location"] == srv.url()


def test_credentials_follow_a_redirect_only_within_their_origin(server):
    other = server({"/spec.json": body_route(SPEC_TEXT)})
    first = server({"/start.json": redirect_route("/moved.json"), "/moved.json": redirect_route(other.url())})
    CoverageMap.from_url(first.url("/start.json", userinfo="user:pw@"))
    expected = "Basic " + base64.b64encode(b"user:pw").decode()
    assert [r["headers"].get("authorization") for r in first.requests] == [expected, expected]
    assert [r["headers"].get("authorization") for r in other.requests] == [None]


# ---- body decoding ------------------------------------------------------------------------------


def test_invalid_utf8_bytes_become_replacement_characters(server):
    latin1 = b'{"openapi": "3.0.0", "info": {"title": "caf\xe9 menu", "version": "1"}, "paths": {}}'
    srv = server({"/spec.json": body_route(latin1, headers=[("Content-Type", "application/json; charset=latin-1")])})
    assert CoverageMap.from_url(srv.url(), buffering=True).get_schema()["info"]["title"] == "caf\ufffd menu"


def test_a_compressed_body_is_taken_as_received(server):
    # Labelled gzip but plain: decompressing it would fail.
    srv = server({"/spec.json": body_route(SPEC_TEXT, headers=[("Content-Encoding", "gzip")])})
    assert CoverageMap.from_url(srv.url()).operation_report("GET", "/items") is not None


# ---- arguments and the construction tail ---------------------------------------------------------


@pytest.mark.parametrize(("value", "buffered"), [("1", True), ("true", False), ("yes", False), ("01", False)])
def test_buffering_follows_the_environment_switch(server, monkeypatch, value, buffered):
    srv = server({"/spec.json": body_route(SPEC_TEXT)})
    monkeypatch.setenv("_VELDMARK_XDIST", value)
    assert (CoverageMap.from_url(srv.url()).get_schema() is not None) is buffered
    assert CoverageMap.from_url(srv.url(), buffering=False).get_schema() is None


def test_base_path_with_a_trailing_slash(server):
    srv = server({"/spec.json": body_route(SPEC_TEXT)})
    coverage = CoverageMap.from_url(srv.url(), base_path="/api/", buffering=True)
    assert coverage.operation_report("GET", "/api/items") is not None
    assert coverage.get_options() == {"base_path": "/api/", "location": srv.url()}


@pytest.mark.parametrize(
    ("kwargs", "message"),
    [
        ({}, "CoverageMap.from_url() missing 1 required positional argument: 'url'"),
        ({"url": b"http://127.0.0.1/"}, "argument 'url': 'bytes' object is not an instance of 'str'"),
        ({"url": "http://127.0.0.1/", "base_path": 1}, "argument 'base_path': 'int' object is not an instance of 'str'"),
        ({"url": "http://127.0.0.1/", "buffering": "yes"}, "argument 'buffering': 'str' object is not an instance of 'bool'"),
    ],
)
def test_argument_errors(kwargs, message):
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_url(**kwargs)
    assert str(caught.value) == message


# ---- proxies ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("environment", "expected"),
    [
        ({"HTTP_PROXY": 0}, 0),
        ({"http_proxy": 0}, 0),
        ({"HTTP_PROXY": 0, "http_proxy": 1}, 0),
        ({"ALL_PROXY": 1}, 1),
        ({"all_proxy": 1, "HTTP_PROXY": 0}, 0),
        ({"HTTPS_PROXY": 0}, None),
        ({"HTTP_PROXY": 0, "NO_PROXY": "127.0.0.1"}, None),
        ({"HTTP_PROXY": 0, "no_proxy": "*"}, None),
        ({"HTTP_PROXY": 0, "NO_PROXY": "", "no_proxy": "*"}, 0),
        ({"HTTP_PROXY": 0, "REQUEST_METHOD": "GET"}, None),
        ({"http_proxy": 0, "ALL_PROXY": 1, "REQUEST_METHOD": "GET"}, 1),
    ],
)
def test_proxy_variables(server, proxies, monkeypatch, environment, expected):
    """Values: the index of the proxy to set, or the text itself; expected: the proxy that
    carries the request, or None for a direct request."""
    srv = server({"/spec.json": body_route(SPEC_TEXT)})
    for name, value in environment.items():
        monkeypatch.setenv(name, proxies[value].url if isinstance(value, int) else value)
    assert CoverageMap.from_url(srv.url()).operation_report("GET", "/items") is not None
    carried = [index for index, proxy in enumerate(proxies) if proxy.seen]
    assert carried == ([] if expected is None else [expected])
    assert len(srv.requests) == 1


def test_a_proxy_sees_the_url_without_credentials(server, proxies, monkeypatch):
    srv = server({"/spec.json": body_route(SPEC_TEXT)})
    monkeypatch.setenv("HTTP_PROXY", proxies[0].url)
    CoverageMap.from_url(srv.url("/spec.json#section", userinfo="user:pw@"))
    (seen,) = proxies[0].seen
    assert seen["line"] == f"GET {srv.url()} HTTP/1.1"
    assert seen["headers"]["authorization"] == "Basic " + base64.b64encode(b"user:pw").decode()
    assert "user-agent" not in seen["headers"]


def test_https_goes_through_the_https_proxy_as_a_tunnel(proxies, monkeypatch):
    monkeypatch.setenv("HTTPS_PROXY", proxies[0].url)
    monkeypatch.setenv("HTTP_PROXY", proxies[1].url)
    url = "https://127.0.0.1:9/spec.json"
    assert fetch_error(url) == f"Failed to fetch schema: error sending request for url ({url})"
    assert [seen["line"] for seen in proxies[0].seen] == ["CONNECT 127.0.0.1:9 HTTP/1.1"]
    assert proxies[1].seen == []


# ---- TLS ----------------------------------------------------------------------------------------


def test_a_self_signed_certificate_is_refused(server, self_signed, monkeypatch):
    srv = server({"/spec.json": body_route(SPEC_TEXT)}, tls_context=tls_server_context(self_signed))
    url = srv.url(scheme="https")
    # The server itself is sound: a client that trusts the certificate gets the document.
    trusting = ssl.create_default_context(cafile=str(self_signed[0]))
    connection = http.client.HTTPSConnection("127.0.0.1", srv.port, context=trusting, timeout=5)
    connection.request("GET", "/spec.json")
    assert connection.getresponse().read() == SPEC_TEXT
    connection.close()
    # OpenSSL's default store would honour these; the built-in roots never do.
    monkeypatch.setenv("SSL_CERT_FILE", str(self_signed[0]))
    monkeypatch.setenv("SSL_CERT_DIR", str(self_signed[0].parent))
    assert fetch_error(url) == f"Failed to fetch schema: error sending request for url ({url})"


def test_sslkeylogfile_has_no_effect(server, self_signed, tmp_path):
    srv = server({"/spec.json": body_route(SPEC_TEXT)}, tls_context=tls_server_context(self_signed))
    keylog = tmp_path / "keys.log"
    script = textwrap.dedent(
        f"""
        from veldmark_tessaly import CoverageMap
        try:
            CoverageMap.from_url({srv.url(scheme="https")!r})
        except OSError as error:
            print(error)
        """
    )
    env = dict(os.environ, SSLKEYLOGFILE=str(keylog))
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, env=env)
    assert "error sending request" in child.stdout, child.stderr
    # The handshake got far enough to derive secrets: a key log would hold them now.
    assert len(srv.requests) == 0
    assert not keylog.exists() or keylog.read_text() == ""


# ---- references in a fetched document ------------------------------------------------------------


@pytest.mark.parametrize("kind", ["absolute", "relative"])
def test_a_fetched_document_never_reads_a_local_file(server, tmp_path, monkeypatch, kind):
    local = {"item": {"get": {"summary": "from a local file", "responses": {"200": {"description": "ok"}}}}}
    srv = server()
    if kind == "absolute":
        target = tmp_path / "local.json"
        ref = f"{target}#/item"
    else:
        # Where a file reference relative to the URL would land if it were read as a path.
        target = tmp_path / "http:" / f"127.0.0.1:{srv.port}" / "local.json"
        target.parent.mkdir(parents=True)
        monkeypatch.chdir(tmp_path)
        ref = "local.json#/item"
    target.write_text(json.dumps(local))
    document = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {"/items": {"$ref": ref}}}
    srv.routes["/spec.json"] = body_route(json.dumps(document).encode())
    coverage = CoverageMap.from_url(srv.url())
    assert coverage.operation_report("GET", "/items") is None
    assert "from a local file" not in coverage.generate_report(format="html")


# ---- threads ------------------------------------------------------------------------------------


def test_other_threads_run_while_a_fetch_waits(server):
    def slow(handler):
        time.sleep(1.0)
        send(handler, 200, SPEC_TEXT)

    srv = server({"/spec.json": slow})
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        start = time.monotonic()
        CoverageMap.from_url(srv.url())
        end = time.monotonic()
    finally:
        stop.set()
        thread.join()
    during = [t for t in ticks if start < t < end]
    assert end - start >= 1.0
    assert len(during) >= 20


def test_eight_fetches_in_eight_threads(server):
    srv = server({"/spec.json": body_route(SPEC_TEXT), "/openapi.yaml": body_route(ORDER_PROBE)})
    barrier = threading.Barrier(8)

    def build(index):
        barrier.wait()
        path = "/spec.json" if index % 2 else "/openapi.yaml"
        return CoverageMap.from_url(srv.url(path), buffering=True)

    with ThreadPoolExecutor(8) as pool:
        maps = list(pool.map(build, range(8)))
    assert len({id(m) for m in maps}) == 8
    for index, coverage in enumerate(maps):
        if index % 2:
            assert coverage.operation_report("GET", "/items") is not None
        else:
            assert coverage.get_schema()["x"] == {MARKER: "1.5"}
    assert len(srv.requests) == 8


# ---- hostile servers ----------------------------------------------------------------------------
# Each fetch runs in a child process with a hard timeout: a fault here may hang or eat memory.

CHILD_FETCH = textwrap.dedent(
    """
    import json, sys, time
    from veldmark_tessaly import CoverageMap

    def peak_kib():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

    before = peak_kib()
    start = time.monotonic()
    try:
        schema = CoverageMap.from_url(sys.argv[1], buffering=True).get_schema()
        outcome = {"title": schema["info"]["title"]}
    except Exception as error:
        outcome = {"error": type(error).__name__, "message": str(error)}
    outcome["seconds"] = time.monotonic() - start
    outcome["peak_growth_mib"] = (peak_kib() - before) / 1024
    print(json.dumps(outcome))
    """
)


def from_url_in_child(url, timeout=30, env=None):
    child = subprocess.run(
        [sys.executable, "-c", CHILD_FETCH, url], capture_output=True, text=True, timeout=timeout, env=env
    )
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def titled(title):
    return json.dumps(dict(SPEC, info={"title": title, "version": "1"})).encode()


class RawServer:
    """Answers every connection on 127.0.0.1 with `reply(request_head)`: bytes, or an iterable
    of byte blocks streamed one after another. The connection is closed after the reply."""

    def __init__(self, reply):
        self.reply = reply
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.heads = []
        threading.Thread(target=self.serve, daemon=True).start()

    def url(self, path="/spec.json"):
        return f"http://127.0.0.1:{self.port}{path}"

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        with connection:
            try:
                head = b""
                while b"\r\n\r\n" not in head:
                    data = connection.recv(4096)
                    if not data:
                        return
                    head += data
                self.heads.append(head)
                reply = self.reply(head) if callable(self.reply) else self.reply
                for block in [reply] if isinstance(reply, bytes) else reply:
                    connection.sendall(block)
            except OSError:
                pass  # the client hung up: it had seen enough

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        self.listener.close()


@pytest.fixture
def raw_server():
    started = []

    def start(reply):
        started.append(RawServer(reply))
        return started[-1]

    yield start
    for srv in started:
        srv.close()


def test_a_slow_name_lookup_ends_within_the_time_limit(tmp_path):
    """The resolver of a name ending in .invalid takes a minute; the call returns at its
    10-second limit all the same."""
    shim = tmp_path / "slow_lookup.c"
    shim.write_text(
        textwrap.dedent(
            """
            #define _GNU_SOURCE
            #include <dlfcn.h>
            #include <netdb.h>
            #include <string.h>
            #include <unistd.h>

            int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                            struct addrinfo** res) {
              size_t length = node != NULL ? strlen(node) : 0;
              if (length >= 8 && strcmp(node + length - 8, ".invalid") == 0) {
                sleep(60);
                return EAI_NONAME;
              }
              int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**) =
                  (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))
                      dlsym(RTLD_NEXT, "getaddrinfo");
              return real(node, service, hints, res);
            }
            """
        )
    )
    library = tmp_path / "slow_lookup.so"
    try:
        subprocess.run(
            ["cc", "-shared", "-fPIC", "-o", str(library), str(shim), "-ldl"], check=True, capture_output=True
        )
    except (OSError, subprocess.CalledProcessError) as error:
        pytest.skip(f"no C compiler for the resolver shim: {error}")
    url = "http://spec.invalid/spec.json"
    outcome = from_url_in_child(url, timeout=40, env=dict(os.environ, LD_PRELOAD=str(library)))
    assert outcome.get("message") == f"Failed to fetch schema: error sending request for url ({url})", outcome
    assert 9.5 <= outcome["seconds"] < 15


GARBLED_REPLIES = {
    "garbage": b"garbage\r\n\r\n",
    "a status code that is not three digits": b"HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}",
    "a TLS alert": bytes([0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28]),
    "an HTTP/0.9 document": SPEC_TEXT,
}


@pytest.mark.parametrize("hop", ["first", "after a redirect"])
@pytest.mark.parametrize("through", ["a server", "a proxy", "a tunnelling proxy"])
@pytest.mark.parametrize("reply", list(GARBLED_REPLIES))
def test_a_reply_without_a_status_line_is_a_sending_error(server, raw_server, monkeypatch, reply, through, hop):
    garbled = raw_server(GARBLED_REPLIES[reply])
    if through != "a server":
        # The named host is never looked up: the request (or the CONNECT) goes to the proxy.
        scheme = "http" if through == "a proxy" else "https"
        monkeypatch.setenv(f"{scheme.upper()}_PROXY", garbled.url(""))
        monkeypatch.setenv("NO_PROXY", "127.0.0.1")
        target = f"{scheme}://spec.invalid/spec.json"
    else:
        target = garbled.url()
    url = target
    if hop == "after a redirect":
        url = server({"/start.json": redirect_route(target)}).url("/start.json")
    outcome = from_url_in_child(url)
    assert outcome.get("message") == f"Failed to fetch schema: error sending request for url ({target})", outcome
    assert len(garbled.heads) == 1


@pytest.mark.parametrize(
    ("location", "where", "path"),
    [
        # A single slash after the scheme of the current URL: a path on the same server.
        ("http:/localhost:{other}/b.json", "same", "/localhost:{other}/b.json"),
        ("http:127.0.0.1:{other}/b.json", "same", "/dir/127.0.0.1:{other}/b.json"),
        ("//127.0.0.1:{other}/b.json", "other", "/b.json"),
        ("\\\\127.0.0.1:{other}\\b.json", "other", "/b.json"),
        ("../b.json?x=1#frag", "same", "/b.json?x=1"),
        (" b%2Ejson\t", "same", "/dir/b%2Ejson"),
    ],
)
def test_a_location_is_resolved_against_the_current_url(server, location, where, path):
    same = server()
    other = server()
    path = path.format(other=other.port)
    same.routes["/dir/a.json"] = redirect_route(location.format(other=other.port))
    (same if where == "same" else other).routes[path] = body_route(titled(where))
    outcome = from_url_in_child(same.url("/dir/a.json"))
    assert outcome.get("title") == where, outcome
    assert [r["path"] for r in same.requests + other.requests] == ["/dir/a.json", path]


@pytest.mark.parametrize(
    "location",
    [
        "data:application/json,{}",
        "javascript:alert(1)",
        "mailto:team@example.com",
        "about:blank",
        "file:///etc/hostname",
        "ws://127.0.0.1:9/spec.json",
        "urn:x:spec",
        "git+https://127.0.0.1/spec.json",
    ],
)
def test_a_redirect_to_a_scheme_other_than_http_fails(server, location):
    # The 3xx body is a valid document itself: it must not be taken instead.
    srv = server({"/spec.json": body_route(SPEC_TEXT, 302, [("Location", location)])})
    outcome = from_url_in_child(srv.url())
    expected = f"Failed to fetch schema: error following redirect for url ({srv.url()})"
    assert outcome.get("message") == expected, outcome
    assert len(srv.requests) == 1


def chunked(head, body, trailer=b""):
    chunks = b"%x\r\n" % len(body) + body + b"\r\n0\r\n" + trailer + b"\r\n"
    return head + b"Transfer-Encoding: chunked\r\n\r\n" + chunks


@pytest.mark.parametrize(
    "reply",
    [
        # Lines the client takes as header fields (they hold a colon) that begin like a status.
        chunked(b"HTTP/1.1 200 OK\r\n", SPEC_TEXT, b"HTTP/1.1 500 Internal: Server Error\r\n"),
        chunked(b"HTTP/1.1 200 OK\r\n", SPEC_TEXT, b"X-Status: 1\r\nHTTP/1.1 404 Not: Found\r\n"),
        chunked(
            b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", SPEC_TEXT, b"HTTP/1.1 503 Service: Unavailable\r\n"
        ),
        chunked(b"HTTP/1.1 200 OK\r\nHTTP/1.1 404 Not: Found\r\n", SPEC_TEXT),
    ],
)
def test_only_the_response_head_holds_the_status(raw_server, reply):
    outcome = from_url_in_child(raw_server(reply).url())
    assert outcome.get("title") == "Items", outcome


def test_refusing_an_oversized_body_holds_no_more_than_the_limit(raw_server):
    """A body without a length that runs past 256 MiB is refused once the limit is reached; the
    buffer never grows beyond the limit on the way."""
    limit = 256 << 20
    block = b" " * (1 << 20)

    def oversized_spaces(head):
        yield b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
        for _ in range((limit >> 20) + 16):
            yield block

    outcome = from_url_in_child(raw_server(oversized_spaces).url(), timeout=60)
    assert outcome.get("message") == "Failed to fetch schema: request or response body error", outcome
    assert outcome["peak_growth_mib"] < (limit >> 20) + 40, outcome
