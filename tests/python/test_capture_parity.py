"""A tracked client behaves exactly as an untracked one.

One table: every client row against every kind of exchange. Each cell runs the same call on an
untracked client and on a tracked one, compares what the caller sees (status and body bytes, or the
exception's type and message) and checks what was recorded (method, path, status and the response
body, None when it was left out)."""

import asyncio
import contextlib
import copy
import http.server
import importlib
import inspect
import json
import pickle
import threading
import warnings
from unittest import mock

import pytest

from capture_support import buffered_map, configure_django

JSON = json.dumps({"items": [1, 2]}).encode()
NOT_GZIP = b"this is not gzip"
BROKEN_PART = b'{"items": '


# ---- the loopback server of the requests and httpx rows ------------------------------------------


class ParityHandler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.0: every connection closes after its response, so a short body ends part-way."""

    def send(self, status, body=b"", length=None, **headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name.replace("_", "-"), value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer(self):
        path = self.path
        if path == "/json":
            self.send(200, JSON, Content_Type="application/json")
        elif path == "/empty":
            self.send(200)
        elif path == "/broken":
            self.send(200, BROKEN_PART, length=100, Content_Type="application/json")
        elif path == "/gzip":
            self.send(200, NOT_GZIP, Content_Encoding="gzip")
        elif path == "/redirect":
            self.send(302, Location="/json")
        elif path == "/bad-gzip-redirect":
            self.send(302, NOT_GZIP, Content_Encoding="gzip", Location="/json")
        else:
            self.send(404)

    do_GET = do_HEAD = answer

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ParityHandler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()
    httpd.server_close()
    thread.join()


# ---- the rows: how each client makes the call of a case, and what its caller sees --------------


def read_failure(read):
    """What a read made after the call gives: the body, or the exception it raised there."""
    try:
        return read()
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return ("raised on reading", type(error), str(error))


def caller_view(call):
    """("ok", status, body) or ("raised", type, message): what the caller of `call` sees."""
    try:
        status, body = call()
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return ("raised", type(error), str(error))
    return ("ok", status, body)


def target(case):
    """The method and path a case requests."""
    if case == "head":
        return "HEAD", "/json"
    paths = {"own-hook-first": "/missing", "own-hook-last": "/missing", "wrapped-follow": "/redirect"}
    return "GET", paths.get(case, "/json" if case in CLONED else f"/{case}")


# The cases whose redirects the test clients follow (requests follows by default).
FOLLOWED_CASES = {"redirect", "bad-gzip-redirect", "wrapped-follow"}
# Session or client, prepared request and response cloned: pickled and unpickled, or deep-copied.
CLONED = {"pickled", "deep-copied"}
CUSTOM_URL = "custom://h"


def clone(case, value):
    return pickle.loads(pickle.dumps(value)) if case == "pickled" else copy.deepcopy(value)


def raise_for_status(response, **kwargs):
    """The client's own response hook that raises; added before or after tracking."""
    response.raise_for_status()


async def async_raise_for_status(response):
    response.raise_for_status()


def wrapped_by_the_test(client, method):
    """The client's method wrapped as a test wraps it to watch its calls."""
    return mock.patch.object(client, method, side_effect=getattr(client, method))


def wrapping(client, case):
    """Within it the client's `get` is wrapped by the test, for the case that asks for it."""
    return wrapped_by_the_test(client, "get") if case == "wrapped-follow" else contextlib.nullcontext()


def requests_row(server):
    requests = pytest.importorskip("requests")

    class CustomScheme(requests.adapters.BaseAdapter):
        def send(self, request, **kwargs):
            response = requests.Response()
            response.status_code, response._content, response.request, response.url = 200, JSON, request, request.url
            return response

        def close(self):
            pass

    def make(case):
        session = requests.Session()
        if case == "own-hook-first":
            session.hooks["response"].append(raise_for_status)
        if case == "custom-scheme":
            session.mount("custom://", CustomScheme())
        return session

    def call(session, case):
        if case == "own-hook-last":
            session.hooks["response"].append(raise_for_status)
        if case in ("streamed", "streamed-broken"):
            path = "/json" if case == "streamed" else "/broken"
            with session.get(f"{server}{path}", stream=True) as response:
                return response.status_code, read_failure(response.raw.read)
        method, path = target(case)
        if case in CLONED:
            session = clone(case, session)
            prepared = clone(case, session.prepare_request(requests.Request(method, f"{server}{path}")))
            response = clone(case, session.send(prepared))
        elif case == "wrapped-follow":
            with wrapping(session, case):
                response = session.get(f"{server}{path}")
        else:
            response = session.request(method, CUSTOM_URL if case == "custom-scheme" else f"{server}{path}")
        return response.status_code, response.content

    return make, lambda cm, session: cm.requests.track_session(session), call


def httpx_row(module_name, asynchronous):
    def row(server):
        module = pytest.importorskip(module_name)

        own_hook = async_raise_for_status if asynchronous else raise_for_status

        def make(case):
            options = {}
            if case == "own-hook-first":
                options["event_hooks"] = {"response": [own_hook]}
            if case == "custom-scheme":
                options["mounts"] = {"custom://": module.MockTransport(lambda request: module.Response(200, content=JSON))}
            return module.AsyncClient(**options) if asynchronous else module.Client(**options)

        def request(client, case):
            """The call of a case that reads the response at once: the response is returned."""
            if case == "own-hook-last":
                client.event_hooks["response"].append(own_hook)
            method, path = target(case)
            url = CUSTOM_URL if case == "custom-scheme" else f"{server}{path}"
            if case == "wrapped-follow":
                return client.get(url, follow_redirects=True)
            return client.request(method, url, follow_redirects=case in FOLLOWED_CASES)

        def seen(case, response):
            if case in CLONED:
                clone(case, response.request)
                response = clone(case, response)
            return response.status_code, response.content

        def call_sync(client, case):
            with client, wrapping(client, case):
                if case in ("streamed", "streamed-broken"):
                    path = "/json" if case == "streamed" else "/broken"
                    with client.stream("GET", f"{server}{path}") as response:
                        return response.status_code, read_failure(lambda: b"".join(response.iter_raw()))
                return seen(case, request(client, case))

        def call_async(client, case):
            async def answer():
                if case in ("streamed", "streamed-broken"):
                    path = "/json" if case == "streamed" else "/broken"
                    async with client.stream("GET", f"{server}{path}") as response:
                        try:
                            return response.status_code, b"".join([part async for part in response.aiter_raw()])
                        except Exception as error:  # noqa: BLE001 - the exception is what is compared
                            return response.status_code, ("raised on reading", type(error), str(error))
                return seen(case, await request(client, case))

            async def main():
                async with client:
                    with wrapping(client, case):
                        return await answer()

            return asyncio.run(main())

        return make, lambda cm, client: cm.httpx.track_client(client), call_async if asynchronous else call_sync

    return row


def flask_row(server):
    flask = pytest.importorskip("flask")
    app = flask.Flask("parity")
    app.testing = True

    @app.get("/json")
    def as_json():
        return flask.Response(JSON, content_type="application/json")

    @app.get("/empty")
    def empty():
        return ""

    @app.get("/broken")
    def broken():
        def body():
            yield BROKEN_PART
            raise ValueError("the body failed part-way")

        return flask.Response(body(), content_type="application/json")

    @app.get("/streamed")
    def streamed():
        return flask.Response(iter([JSON[:5], JSON[5:]]), content_type="application/json")

    @app.get("/redirect")
    def redirect():
        return flask.redirect("/json")

    @app.get("/bad-gzip-redirect")
    def bad_gzip_redirect():
        return flask.Response(NOT_GZIP, 302, {"Location": "/json", "Content-Encoding": "gzip"})

    def call(client, case):
        if case == "streamed":
            response = client.get("/streamed")
            return response.status_code, b"".join(response.response)
        method, path = target(case)
        if case == "head":
            response = client.head(path)
        else:
            with wrapping(client, case):
                response = client.get(path, follow_redirects=case in FOLLOWED_CASES)
        return response.status_code, response.get_data()

    return lambda case: app.test_client(), lambda cm, client: cm.flask.track_client(client), call


def django_row(asynchronous):
    def row(server):
        django_test = django_setup()

        def call(client, case):
            method_name, path = target(case)
            if asynchronous:
                path = path.replace("/streamed", "/async-streamed").replace("/broken", "/async-broken")
            kwargs = {"follow": True} if case in FOLLOWED_CASES else {}
            if not asynchronous:
                with wrapping(client, case):
                    response = getattr(client, method_name.lower())(path, **kwargs)
                body = b"".join(response) if response.streaming else response.content
                return response.status_code, body

            async def main():
                with wrapping(client, case):
                    response = await getattr(client, method_name.lower())(path, **kwargs)
                body = b"".join([part async for part in response]) if response.streaming else response.content
                return response.status_code, body

            return asyncio.run(main())

        make = django_test.AsyncClient if asynchronous else django_test.Client
        return lambda case: make(), lambda cm, client: cm.django.track_client(client), call

    return row


ROWS = {
    "requests": requests_row,
    "httpx": httpx_row("httpx", asynchronous=False),
    "httpx-async": httpx_row("httpx", asynchronous=True),
    "httpx2": httpx_row("httpx2", asynchronous=False),
    "httpx2-async": httpx_row("httpx2", asynchronous=True),
    "flask": flask_row,
    "django": django_row(asynchronous=False),
    "django-async": django_row(asynchronous=True),
}

CASES = [
    "json",
    "empty",
    "broken",
    "gzip",
    "streamed",
    "streamed-broken",
    "redirect",
    "head",
    # The client's own response hook raises (raise_for_status on a 404), added before tracking
    # (it runs first and stops the tracking hook) or after (the tracking hook records first).
    "own-hook-first",
    "own-hook-last",
    # A 302 whose body does not decode, then a 200: requests passes the failure over while it
    # follows the redirect; httpx reads the redirect's body and raises.
    "bad-gzip-redirect",
    *sorted(CLONED),
    # The test wraps the client's method (a mock whose side effect is the method) and follows.
    "wrapped-follow",
    # A URL of a scheme other than http(s) with no path, through a mounted transport or adapter.
    "custom-scheme",
]
# The cases whose call raises, untracked as tracked.
RAISING = {"broken", "gzip", "own-hook-first", "own-hook-last"}

# What each row records for each case, as (method, path, status, response body). The hooks of
# requests and of synchronous httpx clients read the body as their client does next, so a body
# that fails or does not decode is recorded as None, and leave a body the caller streams unread
# (None); an asynchronous httpx response is recorded before its body is read (None); werkzeug and
# django record an empty body as None, and django's streaming responses without their body. Only
# requests and httpx decode a content encoding.
HTTPX_SYNC = {
    "json": [("GET", "/json", 200, JSON)],
    "empty": [("GET", "/empty", 200, b"")],
    "broken": [("GET", "/broken", 200, None)],
    "gzip": [("GET", "/gzip", 200, None)],
    "streamed": [("GET", "/json", 200, None)],
    # A streamed body that fails does so where the caller reads it, not when the call returns.
    "streamed-broken": [("GET", "/broken", 200, None)],
    "redirect": [("GET", "/redirect", 302, b""), ("GET", "/json", 200, JSON)],
    "head": [("HEAD", "/json", 200, b"")],
    "own-hook-first": [],
    "own-hook-last": [("GET", "/missing", 404, b"")],
    "bad-gzip-redirect": [("GET", "/bad-gzip-redirect", 302, None)],
    "pickled": [("GET", "/json", 200, JSON)],
    "deep-copied": [("GET", "/json", 200, JSON)],
    "wrapped-follow": [("GET", "/redirect", 302, b""), ("GET", "/json", 200, JSON)],
    "custom-scheme": [("GET", "/", 200, JSON)],
}
HTTPX_ASYNC = {case: [(m, p, s, None) for m, p, s, _ in hits] for case, hits in HTTPX_SYNC.items()}
# A response made with its content at hand (a mock transport's) is closed already: read in full.
HTTPX_ASYNC["custom-scheme"] = HTTPX_SYNC["custom-scheme"]
RECORDED = {
    "requests": {
        **HTTPX_SYNC,
        "bad-gzip-redirect": [("GET", "/bad-gzip-redirect", 302, None), ("GET", "/json", 200, JSON)],
    },
    "httpx": HTTPX_SYNC,
    "httpx-async": HTTPX_ASYNC,
    "httpx2": HTTPX_SYNC,
    "httpx2-async": HTTPX_ASYNC,
    "flask": {
        "json": [("GET", "/json", 200, JSON)],
        "empty": [("GET", "/empty", 200, None)],
        "broken": [("GET", "/broken", 200, None)],
        "streamed": [("GET", "/streamed", 200, JSON)],
        "redirect": [("GET", "/redirect", 302, "redirect page"), ("GET", "/json", 200, JSON)],
        "head": [("HEAD", "/json", 200, None)],
        "bad-gzip-redirect": [("GET", "/bad-gzip-redirect", 302, NOT_GZIP), ("GET", "/json", 200, JSON)],
        "wrapped-follow": [("GET", "/redirect", 302, "redirect page"), ("GET", "/json", 200, JSON)],
    },
    "django": {
        "json": [("GET", "/json", 200, JSON)],
        "empty": [("GET", "/empty", 200, None)],
        "broken": [("GET", "/broken", 200, None)],
        "streamed": [("GET", "/streamed", 200, None)],
        "redirect": [("GET", "/redirect", 302, None), ("GET", "/json", 200, JSON)],
        "head": [("HEAD", "/json", 200, None)],
        "bad-gzip-redirect": [("GET", "/bad-gzip-redirect", 302, NOT_GZIP), ("GET", "/json", 200, JSON)],
        "wrapped-follow": [("GET", "/redirect", 302, None), ("GET", "/json", 200, JSON)],
    },
}
RECORDED["django-async"] = {
    **RECORDED["django"],
    "broken": [("GET", "/async-broken", 200, None)],
    "streamed": [("GET", "/async-streamed", 200, None)],
}

CELLS = [(row, case) for row in ROWS for case in CASES if case in RECORDED[row]]


def recorded(cm):
    hits = []
    for entry in cm.drain_interactions():
        path = "/" + entry["url"].split("/", 3)[3]
        body = entry["response_body"]
        if body is not None and body.startswith(b"<!doctype html>") and b"Redirecting" in body:
            body = "redirect page"
        hits.append((entry["method"], path, entry["status_code"], body))
    return hits


@pytest.mark.parametrize(("row", "case"), CELLS, ids=[f"{row}-{case}" for row, case in CELLS])
def test_a_tracked_client_behaves_as_an_untracked_one(server, row, case):
    make, track, call = ROWS[row](server)
    untracked = caller_view(lambda: call(make(case), case))
    cm = buffered_map()
    client = make(case)
    assert track(cm, client) is client
    tracked = caller_view(lambda: call(client, case))
    assert tracked == untracked
    # Every cell is a regular outcome of its library: a body that fails part-way or does not
    # decode raises (httpx also reads a redirect's), and so does a hook that raises; everything
    # else answers.
    raises = case in RAISING or (case == "bad-gzip-redirect" and row.startswith("httpx"))
    assert untracked[0] == ("raised" if raises else "ok")
    raised_on_reading = untracked[0] == "ok" and isinstance(untracked[2], tuple)
    assert raised_on_reading == (case == "streamed-broken")
    assert recorded(cm) == RECORDED[row][case]


HOOKED_ROWS = [row for row in ROWS if row == "requests" or row.startswith("httpx")]


@pytest.mark.parametrize("row", HOOKED_ROWS)
def test_a_url_without_a_path_counts_on_the_root(server, row):
    from veldmark_tessaly import CoverageMap

    make, track, call = ROWS[row](server)
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/": {"get": {"responses": {"200": {"description": "ok"}}}}}})
    assert call(track(cm, make("custom-scheme")), "custom-scheme") == (200, JSON)
    assert cm.operation_report("GET", "/")["hits"] == 1


def test_a_failing_body_reaches_the_caller_as_the_very_exception():
    """The exception the caller gets from a tracked hook is the one the library raised."""
    httpx = pytest.importorskip("httpx")
    raised = []

    class FailingStream(httpx.SyncByteStream):
        def __iter__(self):
            yield b"first"
            error = ValueError("app failed")
            raised.append(error)
            raise error

    cm = buffered_map()
    client = cm.httpx.track_client(
        httpx.Client(transport=httpx.MockTransport(lambda r: httpx.Response(200, stream=FailingStream())))
    )
    with pytest.raises(ValueError) as caught:
        client.get("http://api.test/items")
    assert caught.value is raised[0]
    assert recorded(cm) == [("GET", "/items", 200, None)]


def test_a_keyboard_interrupt_in_a_body_passes_through_unrecorded():
    httpx = pytest.importorskip("httpx")

    class InterruptedStream(httpx.SyncByteStream):
        def __iter__(self):
            raise KeyboardInterrupt
            yield b""

    cm = buffered_map()
    client = cm.httpx.track_client(
        httpx.Client(transport=httpx.MockTransport(lambda r: httpx.Response(200, stream=InterruptedStream())))
    )
    with pytest.raises(KeyboardInterrupt):
        client.get("http://api.test/items")
    assert recorded(cm) == []


# ---- django: redirect chains and the asynchronous client's coroutines ----------------------------


def django_setup():
    pytest.importorskip("django")
    configure_django(__name__)
    from django.conf import settings
    from django.test import override_settings

    # Whichever module configured django, this module's views answer during its tests.
    if settings.ROOT_URLCONF != __name__:
        override = override_settings(ROOT_URLCONF=__name__)
        override.enable()
        DJANGO_OVERRIDES.append(override)
    return importlib.import_module("django.test")


DJANGO_OVERRIDES = []


@pytest.fixture(scope="module", autouse=True)
def django_overrides_end():
    yield
    while DJANGO_OVERRIDES:
        DJANGO_OVERRIDES.pop().disable()


def django_views():
    from django.http import HttpResponse, HttpResponseRedirect, StreamingHttpResponse

    def bad_gzip_redirect(request):
        response = HttpResponseRedirect("/json", content=NOT_GZIP)
        response["Content-Encoding"] = "gzip"
        return response
    from django.urls import path

    def as_json(request):
        return HttpResponse(JSON, content_type="application/json")

    def broken_parts():
        yield BROKEN_PART
        raise ValueError("the body failed part-way")

    async def async_broken_parts():
        yield BROKEN_PART
        raise ValueError("the body failed part-way")

    async def async_parts():
        yield JSON

    def temporary_redirect(request):
        response = HttpResponseRedirect("/json")
        response.status_code = 307  # the method and body go along
        return response

    return [
        path("json", as_json),
        path("empty", lambda request: HttpResponse(b"")),
        path("broken", lambda request: StreamingHttpResponse(broken_parts())),
        path("async-broken", lambda request: StreamingHttpResponse(async_broken_parts())),
        path("streamed", lambda request: StreamingHttpResponse(iter([JSON]))),
        path("async-streamed", lambda request: StreamingHttpResponse(async_parts())),
        path("redirect", lambda request: HttpResponseRedirect("/json")),
        path("bad-gzip-redirect", bad_gzip_redirect),
        path("redirect-twice", lambda request: HttpResponseRedirect("/redirect")),
        path("post-redirect", temporary_redirect),
    ]


def __getattr__(name):
    # django reads `urlpatterns` only once it is configured and the views can be made.
    if name == "urlpatterns":
        return django_views()
    raise AttributeError(name)


def run_django(client, asynchronous, call):
    if not asynchronous:
        return call(client)

    async def main():
        return await call(client)

    return asyncio.run(main())


# kind: (the method called, the call, what is recorded)
FOLLOWED = {
    "two-redirects": (
        "get",
        lambda client: client.get("/redirect-twice", follow=True),
        [("GET", "/redirect-twice", 302), ("GET", "/redirect", 302), ("GET", "/json", 200)],
    ),
    "post-307": (
        "post",
        lambda client: client.post("/post-redirect", b"{}", content_type="application/json", follow=True),
        [("POST", "/post-redirect", 307), ("POST", "/json", 200)],
    ),
    "no-redirect": ("get", lambda client: client.get("/json", follow=True), [("GET", "/json", 200)]),
}
# "-wrapped": the test wraps the method it calls, as a mock whose side effect is the method, so that
# every hop of the chain goes through the mock too. django's AsyncClient cannot follow a 307 itself
# (its requests have no REQUEST_METHOD).
FOLLOW_CELLS = [
    (kind, mode)
    for kind in FOLLOWED
    for mode in ("sync", "async", "sync-wrapped", "async-wrapped")
    if not (kind == "post-307" and mode.startswith("async"))
]


def followed(kind, mode):
    """The call of a kind, made through the test's wrapper of its method in a wrapped mode."""
    method, call, _ = FOLLOWED[kind]

    def wrapped_call(client):
        with wrapped_by_the_test(client, method):
            return call(client)

    async def wrapped_async_call(client):
        with wrapped_by_the_test(client, method):
            return await call(client)

    return {"sync-wrapped": wrapped_call, "async-wrapped": wrapped_async_call}.get(mode, call)


@pytest.mark.parametrize(("kind", "mode"), FOLLOW_CELLS, ids=[f"{kind}-{mode}" for kind, mode in FOLLOW_CELLS])
def test_django_follow_records_each_response_of_the_chain_once(kind, mode):
    django_test = django_setup()
    call = followed(kind, mode)
    hits = FOLLOWED[kind][2]
    asynchronous = mode.startswith("async")
    make = django_test.AsyncClient if asynchronous else django_test.Client
    untracked = run_django(make(), asynchronous, call)
    cm = buffered_map()
    response = run_django(cm.django.track_client(make()), asynchronous, call)
    assert (response.status_code, response.content, response.redirect_chain) == (
        untracked.status_code,
        untracked.content,
        untracked.redirect_chain,
    )
    assert [hit[:3] for hit in recorded(cm)] == hits


def asyncio_run(client):
    return [asyncio.run(client.get("/json"))]


def create_task(client):
    async def main():
        return [await asyncio.create_task(client.get("/json"))]

    return asyncio.run(main())


def gather(client):
    async def main():
        return await asyncio.gather(client.get("/json"), client.get("/empty"))

    return asyncio.run(main())


def async_to_sync(client):
    asgiref_sync = pytest.importorskip("asgiref.sync")
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a method not marked as a coroutine function warns
        return [asgiref_sync.async_to_sync(client.get)("/json")]


@pytest.mark.parametrize(
    ("drive", "paths"),
    [(asyncio_run, ["/json"]), (create_task, ["/json"]), (gather, ["/empty", "/json"]), (async_to_sync, ["/json"])],
    ids=["asyncio.run", "create_task", "gather", "async_to_sync"],
)
def test_django_async_calls_are_coroutines_to_every_driver(drive, paths):
    django_test = django_setup()
    untracked = drive(django_test.AsyncClient())
    cm = buffered_map()
    client = cm.django.track_client(django_test.AsyncClient())
    responses = drive(client)
    assert [(r.status_code, r.content) for r in responses] == [(r.status_code, r.content) for r in untracked]
    assert sorted(hit[1] for hit in recorded(cm)) == paths


def test_django_async_methods_stay_coroutine_functions():
    django_test = django_setup()
    client = django_test.AsyncClient()
    buffered_map().django.track_client(client)
    assert inspect.iscoroutinefunction(client.get)
    assert asyncio.iscoroutinefunction(client.post)
    call = client.get("/json")
    assert asyncio.iscoroutine(call)
    call.close()  # abandoned: the client's coroutine is closed, nothing recorded
    with pytest.raises(RuntimeError):
        call.send(None)


@pytest.mark.parametrize("tracked", [False, True], ids=["untracked", "tracked"])
def test_a_failed_werkzeug_body_still_closes_the_applications_response(tracked):
    flask = pytest.importorskip("flask")
    app = flask.Flask("parity-close")
    closed = []

    @app.get("/broken")
    def broken():
        def body():
            yield BROKEN_PART
            raise ValueError("the body failed part-way")

        response = flask.Response(body())
        response.call_on_close(lambda: closed.append("closed"))
        return response

    cm = buffered_map()
    client = cm.flask.track_client(app.test_client()) if tracked else app.test_client()
    response = client.get("/broken")
    with pytest.raises(ValueError, match="the body failed part-way"):
        response.get_data()
    assert response.get_data() == b""  # the body is spent, as it is untracked
    response.close()
    assert closed == ["closed"]
    assert recorded(cm) == ([("GET", "/broken", 200, None)] if tracked else [])


def test_the_redirect_chains_of_threads_stay_apart():
    # Each thread follows its own chains; a hop is matched with the call running in its thread.
    django_test = django_setup()
    _, call, hits = FOLLOWED["two-redirects"]
    results = {}

    def follow(index):
        cm = buffered_map()
        client = cm.django.track_client(django_test.Client())
        for _ in range(20):
            call(client)
        results[index] = [hit[:3] for hit in recorded(cm)]

    threads = [threading.Thread(target=follow, args=(index,)) for index in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {index: hits * 20 for index in range(4)}
