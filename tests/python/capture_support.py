"""Shared pieces of the capture tests: a document, a buffered map and ways to read what it holds."""

import contextlib
import http.server
import json
import struct
import threading
import time

from veldmark_tessaly import CoverageMap

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "capture", "version": "1"},
    "paths": {
        "/items": {
            "get": {"responses": {"200": {"description": "ok"}}},
            "post": {"responses": {"201": {"description": "created"}}},
        },
        "/items/{id}": {
            "get": {
                "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "ok"}},
            }
        },
    },
}

INTERACTION_KEYS = [
    "path",
    "method",
    "url",
    "body",
    "headers",
    "status_code",
    "elapsed",
    "response_body",
    "response_headers",
    "timestamp",
]

def configure_django(urlconf):
    """Configures Django once per process, for whichever capture test module comes first; the
    module named `urlconf` answers requests when it is that first one."""
    import django
    from django.conf import settings

    if not settings.configured:
        settings.configure(
            DEBUG=False,
            SECRET_KEY="capture-tests",
            ROOT_URLCONF=urlconf,
            ALLOWED_HOSTS=["testserver"],
            MIDDLEWARE=[],
            INSTALLED_APPS=[],
            DATABASES={},
            USE_TZ=True,
        )
        django.setup()


@contextlib.contextmanager
def django_urls(urlconf):
    """The views of the module named `urlconf` answer within the block, whichever module
    configured Django."""
    from django.conf import settings
    from django.test import override_settings

    if settings.ROOT_URLCONF == urlconf:
        yield
        return
    with override_settings(ROOT_URLCONF=urlconf):
        yield


INVALID_METHOD = "Invalid HTTP method: {}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"


def buffered_map():
    return CoverageMap.from_dict(DOCUMENT, buffering=True)


def f32(value):
    """The value as the 32-bit float that an elapsed time is kept in."""
    return struct.unpack("f", struct.pack("f", value))[0]


def drained_one(coverage):
    drained = coverage.drain_interactions()
    assert len(drained) == 1, drained
    return drained[0]


def lower_keys(headers):
    return {name.lower(): value for name, value in headers.items()}


class LoopbackHandler(http.server.BaseHTTPRequestHandler):
    """Answers every request with JSON naming its method, path and the body received."""

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            received = b""
            while size := int(self.rfile.readline().split(b";")[0], 16):
                received += self.rfile.read(size)
                self.rfile.readline()
            self.rfile.readline()
            return received
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self):
        received = self.read_body()
        if self.path.startswith("/slow"):
            time.sleep(0.05)
        body = json.dumps({"method": self.command, "path": self.path, "received": received.decode()}).encode()
        self.send_response(201 if self.command == "POST" else 200)
        self.send_header("Content-Type", "application/json")
        self.send_header("X-Served-By", "test")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_PROPFIND = answer

    def log_message(self, *args):
        pass


class LoopbackServer(http.server.ThreadingHTTPServer):
    # Room for every client thread of a test to connect at once: a connection the listen queue
    # has no room for is retried only a second later.
    request_queue_size = 64


@contextlib.contextmanager
def loopback_server():
    """A threaded HTTP server on 127.0.0.1; yields its base URL."""
    httpd = LoopbackServer(("127.0.0.1", 0), LoopbackHandler)
    thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{httpd.server_address[1]}"
    finally:
        httpd.shutdown()
        httpd.server_close()
        thread.join()
