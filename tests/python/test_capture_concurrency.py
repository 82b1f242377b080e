"""Recording while the map is busy: the caller's own calls fail at once with RuntimeError; the
recordings of hooks, wrappers and awaitables wait for a map that another thread holds and fail
with the panic exception on one that their own thread holds; and threads recording at once."""

import _thread
import asyncio
import contextlib
import sysconfig
import threading
import time
from types import SimpleNamespace

import pytest

from capture_support import DOCUMENT, buffered_map, configure_django, django_urls, loopback_server
from veldmark_tessaly import CoverageMap

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def plain_request(url="http://api.test/items"):
    return SimpleNamespace(method="GET", url=url, headers={}, body=None)


def requests_like_request():
    return SimpleNamespace(method="GET", url="http://api.test/items", headers={}, body=None)


class Elapsed:
    def total_seconds(self):
        return 0.1


def httpx_like_response():
    request = SimpleNamespace(method="GET", url="http://api.test/items", headers={}, content=None, read=lambda: None)
    return SimpleNamespace(
        request=request, status_code=200, elapsed=Elapsed(), content=None, headers={}, is_closed=True, read=lambda: None
    )


def flask_client(coverage):
    flask = pytest.importorskip("flask")
    app = flask.Flask("busy")
    app.add_url_rule("/items", "items", lambda: "ok")
    return coverage.flask.track_client(app.test_client())


# Ways in which a recording reaches the map without going through a CoverageMap method.
RECORDERS = {
    "method wrapper": lambda cm: (lambda client: lambda: client.get("/items"))(flask_client(cm)),
    "plugin record": lambda cm: (lambda plugin: lambda: plugin.record(requests_like_request(), None))(cm.requests),
    "sync hook": lambda cm: (lambda hook: lambda: hook(httpx_like_response()))(cm.httpx.response_hook()),
    "requests hook": lambda cm: (
        lambda hook: lambda: hook(SimpleNamespace(request=requests_like_request(), status_code=200, elapsed=Elapsed(),
                                                  content=b"", headers={}))
    )(cm.requests.response_hook()),
    "hook awaitable": lambda cm: (lambda hook: lambda: next(hook(httpx_like_response()), None))(
        cm.httpx.async_response_hook()
    ),
}


@pytest.mark.parametrize("recorder", RECORDERS.values(), ids=list(RECORDERS))
def test_a_recording_inside_an_exclusive_call_of_its_map_panics(recorder):
    cm = buffered_map()
    trigger = recorder(cm)
    seen = {}

    class Reentrant:
        url = "http://api.test/items"
        headers = {}
        body = None

        @property
        def method(self):
            # Runs while cm.record holds the map exclusively.
            try:
                trigger()
            except Exception as error:  # noqa: BLE001 - the panic must not land here
                seen["exception"] = error
            except BaseException as error:  # noqa: BLE001
                seen["panic"] = error
            return "GET"

    cm.record(Reentrant(), None)
    assert "exception" not in seen, seen
    panic = seen["panic"]
    assert type(panic).__name__ == "PanicException"
    assert not isinstance(panic, Exception)
    assert str(panic).startswith("Already borrowed")
    # Only the outer recording reached the map, and its borrow was released.
    assert len(cm.drain_interactions()) == 1


def test_a_panic_propagates_through_the_callers_call():
    cm = buffered_map()
    hook = cm.httpx.response_hook()

    class Reentrant:
        url = "http://api.test/items"
        headers = {}
        body = None

        @property
        def method(self):
            hook(httpx_like_response())
            return "GET"

    with pytest.raises(BaseException) as raised:
        cm.record(Reentrant(), None)
    assert type(raised.value).__name__ == "PanicException"
    assert cm.drain_interactions() == []
    cm.record(plain_request(), None)
    assert len(cm.drain_interactions()) == 1


PARKED_URL = "http://api.test/items/1"


@contextlib.contextmanager
def held_by_another_thread(cm):
    """Within the block another thread is inside cm.record, reading its request, and holds the map
    exclusively; it records that request (PARKED_URL) once the block ends."""
    inside = threading.Event()
    release = threading.Event()

    class Parked:
        url = PARKED_URL
        headers = {}
        body = None

        @property
        def method(self):
            inside.set()
            assert release.wait(10)
            return "GET"

    thread = threading.Thread(target=cm.record, args=(Parked(), None))
    thread.start()
    try:
        assert inside.wait(10)
        yield
    finally:
        release.set()
        thread.join()


def test_the_users_own_calls_fail_at_once_on_a_map_another_thread_holds():
    cm = buffered_map()
    plugin = cm.requests
    with held_by_another_thread(cm):
        with pytest.raises(RuntimeError) as record_error:
            cm.record(plain_request(), None)
        with pytest.raises(RuntimeError) as options_error:
            cm.get_options()
        with pytest.raises(RuntimeError) as property_error:
            cm.flask  # noqa: B018
        with pytest.raises(RuntimeError) as plugin_record_error:
            plugin.record(requests_like_request(), None)
    assert str(record_error.value) == "Already borrowed"
    assert str(options_error.value) == "Already mutably borrowed"
    assert str(property_error.value) == "Already mutably borrowed"
    assert str(plugin_record_error.value) == "Already borrowed"
    assert len(cm.drain_interactions()) == 1


# The recordings nobody asked for: they wait for a map that another thread holds.
WAITING = {name: recorder for name, recorder in RECORDERS.items() if name != "plugin record"}


@pytest.mark.parametrize("recorder", WAITING.values(), ids=list(WAITING))
def test_a_recording_waits_for_a_map_another_thread_holds(recorder):
    cm = buffered_map()
    trigger = recorder(cm)
    errors = []

    def send():
        try:
            trigger()
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    with held_by_another_thread(cm):
        sender = threading.Thread(target=send)
        sender.start()
        sender.join(0.2)
        # Still waiting, and not in the interpreter's way: this thread runs meanwhile.
        assert sender.is_alive()
    sender.join(10)
    assert not sender.is_alive()
    assert errors == []
    # The holder's request first, then the one that waited for it.
    drained = cm.drain_interactions()
    assert len(drained) == 2
    assert drained[0]["url"] == PARKED_URL
    assert drained[1]["url"] != PARKED_URL


@pytest.mark.parametrize("recorder", WAITING.values(), ids=list(WAITING))
def test_an_interrupt_ends_the_wait_and_nothing_is_recorded(recorder):
    cm = buffered_map()
    trigger = recorder(cm)
    with held_by_another_thread(cm):
        timer = threading.Timer(0.1, _thread.interrupt_main)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                trigger()
        finally:
            timer.join()
    # Only the holder's own request.
    assert [entry["url"] for entry in cm.drain_interactions()] == [PARKED_URL]


def run_threads(count, target):
    start = threading.Barrier(count)
    errors = []

    def body(index):
        start.wait()
        try:
            target(index)
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_threads_record_into_their_own_maps_at_once():
    maps = [buffered_map() for _ in range(8)]

    def record_many(index):
        cm = maps[index]
        hook = cm.httpx.response_hook()
        for i in range(200):
            cm.record(plain_request(f"http://api.test/items/{index}/{i}"), None)
            hook(httpx_like_response())

    run_threads(len(maps), record_many)
    for index, cm in enumerate(maps):
        drained = cm.drain_interactions()
        assert len(drained) == 400
        assert [entry["url"] for entry in drained[::2]] == [f"http://api.test/items/{index}/{i}" for i in range(200)]


@pytest.mark.skipif(not FREE_THREADED, reason="threads overlap inside calls only without the GIL")
def test_threads_sharing_a_map_fail_only_with_the_borrow_error():
    cm = buffered_map()
    recorded = []
    conflicts = []

    def record_many(index):
        for i in range(2000):
            url = f"http://api.test/items/{index}/{i}"
            try:
                cm.record(plain_request(url), None)
                recorded.append(url)
            except RuntimeError as error:
                conflicts.append(str(error))

    run_threads(4, record_many)
    assert set(conflicts) <= {"Already borrowed"}
    assert sorted(entry["url"] for entry in cm.drain_interactions()) == sorted(recorded)


# ---- one map, every library's tracked clients in threads, and reports meanwhile ---------------------
#
# Each row is a context in which `make(cm)` makes one tracked client bound to the map and returns
# `run(count)`: `count` GET /items calls with that client in the calling thread, giving back the
# exceptions of the calls that failed (any BaseException, the panic exception included).

THREADS = 8


def calls_in_a_loop(call, count):
    failed = []
    for _ in range(count):
        try:
            assert call() == 200
        except BaseException as error:  # noqa: BLE001 - counted by the test
            failed.append(error)
    return failed


def awaited_in_a_loop(call, count):
    async def main():
        failed = []
        for _ in range(count):
            try:
                assert await call() == 200
            except BaseException as error:  # noqa: BLE001 - counted by the test
                failed.append(error)
        return failed

    return asyncio.run(main())


@contextlib.contextmanager
def requests_clients():
    requests = pytest.importorskip("requests")
    with loopback_server() as server:

        def make(cm):
            session = cm.requests.track_session(requests.Session())
            return lambda count: calls_in_a_loop(lambda: session.get(f"{server}/items").status_code, count)

        yield make


def httpx_clients(module_name, asynchronous):
    @contextlib.contextmanager
    def clients():
        module = pytest.importorskip(module_name)

        def make(cm):
            transport = module.MockTransport(lambda request: module.Response(200, json={"items": []}))
            if not asynchronous:
                client = cm.httpx.track_client(module.Client(transport=transport))
                return lambda count: calls_in_a_loop(lambda: client.get("http://api.test/items").status_code, count)
            client = cm.httpx.track_client(module.AsyncClient(transport=transport))

            async def get():
                return (await client.get("http://api.test/items")).status_code

            return lambda count: awaited_in_a_loop(get, count)

        yield make

    return clients


@contextlib.contextmanager
def flask_clients():
    def make(cm):
        client = flask_client(cm)
        return lambda count: calls_in_a_loop(lambda: client.get("/items").status_code, count)

    yield make


def django_clients(asynchronous):
    @contextlib.contextmanager
    def clients():
        pytest.importorskip("django")
        configure_django(__name__)
        from django.test import AsyncClient, Client

        def make(cm):
            if not asynchronous:
                client = cm.django.track_client(Client())
                return lambda count: calls_in_a_loop(lambda: client.get("/items").status_code, count)
            client = cm.django.track_client(AsyncClient())

            async def get():
                return (await client.get("/items")).status_code

            return lambda count: awaited_in_a_loop(get, count)

        with django_urls(__name__):
            yield make

    return clients


def __getattr__(name):
    # django reads `urlpatterns` only once it is configured and the view can be made.
    if name == "urlpatterns":
        from django.http import JsonResponse
        from django.urls import path

        return [path("items", lambda request: JsonResponse({"items": []}))]
    raise AttributeError(name)


# Calls per thread: the loopback server and django answer slower than the other clients.
THREAD_CLIENTS = {
    "requests": (requests_clients, 20),
    "httpx": (httpx_clients("httpx", asynchronous=False), 60),
    "httpx-async": (httpx_clients("httpx", asynchronous=True), 60),
    "httpx2": (httpx_clients("httpx2", asynchronous=False), 60),
    "httpx2-async": (httpx_clients("httpx2", asynchronous=True), 60),
    "flask": (flask_clients, 60),
    "django": (django_clients(asynchronous=False), 30),
    "django-async": (django_clients(asynchronous=True), 30),
}


def calls_in_threads_while_reporting(clients, calls_per_thread, threads=THREADS):
    """Runs `calls_per_thread` calls on each of `threads` tracked clients of one map, one thread
    each, while another thread keeps producing reports of that map. Returns the calls made, the
    exceptions of those that failed and the hits the map counted for GET /items."""
    cm = CoverageMap.from_dict(DOCUMENT)
    with clients() as make:
        runs = [make(cm) for _ in range(threads)]
        failures = []
        reports = []
        conflicts = set()
        done = threading.Event()

        def report():
            # Calls of the user's own: they fail at once while a recording holds or waits for the map.
            producers = [lambda: cm.generate_text_report(width=100), cm.generate_json_report, cm.generate_html_report]
            while not done.is_set():
                try:
                    reports.append(producers[len(reports) % len(producers)]())
                except BaseException as error:  # noqa: BLE001 - checked below
                    conflicts.add(repr(error))
                    time.sleep(0)  # let the recordings run

        reporter = threading.Thread(target=report)
        reporter.start()
        try:
            run_threads(threads, lambda index: failures.extend(runs[index](calls_per_thread)))
        finally:
            done.set()
            reporter.join()
    assert reports
    assert conflicts <= {"RuntimeError('Already borrowed')"}
    return threads * calls_per_thread, failures, cm.operation_report("GET", "/items")["hits"]


@pytest.mark.parametrize(("clients", "calls_per_thread"), THREAD_CLIENTS.values(), ids=list(THREAD_CLIENTS))
def test_tracked_clients_in_threads_record_every_call_while_reports_run(clients, calls_per_thread):
    calls, failures, hits = calls_in_threads_while_reporting(clients, calls_per_thread)
    assert failures == []
    assert hits == calls
