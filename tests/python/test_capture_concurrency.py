"""Recording while the map is busy: the caller's own calls fail with RuntimeError, recordings by
hooks and wrappers with the panic exception; and threads recording at once."""

import sysconfig
import threading
from types import SimpleNamespace

import pytest

from capture_support import buffered_map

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
    "hook awaitable": lambda cm: (lambda hook: lambda: next(hook(httpx_like_response())))(cm.httpx.async_response_hook()),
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


def test_another_thread_meets_a_busy_map():
    """One thread parks inside cm.record; the other's calls fail at once instead of waiting."""
    cm = buffered_map()
    plugin = cm.requests
    inside = threading.Event()
    release = threading.Event()

    class Parked:
        url = "http://api.test/items"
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
        with pytest.raises(RuntimeError) as record_error:
            cm.record(plain_request(), None)
        with pytest.raises(RuntimeError) as options_error:
            cm.get_options()
        with pytest.raises(RuntimeError) as property_error:
            cm.flask  # noqa: B018
        with pytest.raises(BaseException) as hook_panic:
            plugin.record(requests_like_request(), None)
    finally:
        release.set()
        thread.join()
    assert str(record_error.value) == "Already borrowed"
    assert str(options_error.value) == "Already mutably borrowed"
    assert str(property_error.value) == "Already mutably borrowed"
    assert type(hook_panic.value).__name__ == "PanicException"
    assert str(hook_panic.value).startswith("Already borrowed")
    assert len(cm.drain_interactions()) == 1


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
