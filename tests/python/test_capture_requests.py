"""The requests plugin: response hooks on sessions, against a local HTTP server."""

import datetime
import io
import time

import pytest

requests = pytest.importorskip("requests")

from capture_support import buffered_map, drained_one, f32, loopback_server, lower_keys  # noqa: E402


@pytest.fixture(scope="module")
def server():
    with loopback_server() as url:
        yield url


@pytest.fixture
def tracked():
    cm = buffered_map()
    session = requests.Session()
    assert cm.requests.track_session(session) is session
    yield cm, session
    session.close()


def test_an_exchange_is_recorded_with_every_field(server, tracked):
    cm, session = tracked
    response = session.post(f"{server}/items?q=1", data=b"a=1", headers={"X-Trace": "t1"})
    entry = drained_one(cm)
    assert entry["method"] == "POST"
    assert entry["url"] == f"{server}/items?q=1"
    assert entry["body"] == b"a=1"
    assert lower_keys(entry["headers"])["x-trace"] == "t1"
    assert entry["status_code"] == 201
    assert entry["response_body"] == response.content
    assert lower_keys(entry["response_headers"])["x-served-by"] == "test"
    assert entry["elapsed"] == f32(response.elapsed.total_seconds())


def test_a_text_body_is_recorded_as_its_utf8_bytes(server, tracked):
    cm, session = tracked
    session.put(f"{server}/items", data="grüße")  # requests keeps a str body as str
    assert drained_one(cm)["body"] == "grüße".encode()


def test_a_request_without_body(server, tracked):
    cm, session = tracked
    session.get(f"{server}/items/1")
    entry = drained_one(cm)
    assert (entry["method"], entry["body"], entry["status_code"]) == ("GET", None, 200)


def test_elapsed_is_the_libraries_own(server, tracked):
    cm, session = tracked
    response = session.get(f"{server}/slow")
    elapsed = drained_one(cm)["elapsed"]
    assert elapsed >= f32(0.049)
    assert elapsed == f32(response.elapsed.total_seconds())


def chunks():
    yield b"a="
    yield b"1"


# What requests sends without complaint goes through a tracked session unchanged: a streamed body
# (spent once sent) is recorded as no body, a header value given as bytes as text, and a method
# outside the nine that a map knows is not recorded at all.
@pytest.mark.parametrize(
    ("send", "read", "expected"),
    [
        (lambda s, url: s.post(f"{url}/items", data=chunks()), lambda e: e["body"], None),
        (lambda s, url: s.post(f"{url}/items", data=io.BytesIO(b"a=1")), lambda e: e["body"], None),
        (
            lambda s, url: s.get(f"{url}/items", headers={"X-Raw": b"caf\xc3\xa9 \xff"}),
            lambda e: lower_keys(e["headers"])["x-raw"],
            "caf\u00e9 \ufffd",
        ),
        (lambda s, url: s.request("PROPFIND", f"{url}/items"), None, None),
    ],
    ids=["generator-body", "file-body", "bytes-header-value", "unknown-method"],
)
def test_the_hook_never_fails_a_request_that_works_untracked(server, tracked, send, read, expected):
    cm, session = tracked
    untracked = send(requests.Session(), server)
    response = send(session, server)
    assert (response.status_code, response.content) == (untracked.status_code, untracked.content)
    if read is None:
        assert cm.drain_interactions() == []
    else:
        entry = drained_one(cm)
        assert read(entry) == expected
        assert entry["response_body"] == response.content


def test_a_user_hook_stays_first_and_still_runs(server):
    cm = buffered_map()
    calls = []

    def user_hook(response, **kwargs):
        calls.append(len(cm.drain_interactions()))  # nothing recorded yet when it runs

    session = requests.Session()
    session.hooks["response"] = [user_hook]
    cm.requests.track_session(session)
    assert session.hooks["response"][0] is user_hook
    session.get(f"{server}/items")
    assert calls == [0]
    assert len(cm.drain_interactions()) == 1


def test_a_session_without_response_hooks_gets_a_new_list():
    cm = buffered_map()
    session = requests.Session()
    del session.hooks["response"]
    cm.requests.track_session(session)
    assert [type(hook).__name__ for hook in session.hooks["response"]] == ["ResponseHook"]


def prepared(method="POST", url="http://api.test/items", data=b"x=1"):
    return requests.Request(method, url, data=data, headers={"X-A": "1"}).prepare()


class Elapsed:
    def __init__(self, seconds):
        self.seconds = seconds

    def total_seconds(self):
        return self.seconds


def fake_response(request, status=200, content=b"{}", elapsed=0.5):
    response = requests.Response()
    response.status_code = status
    response._content = content
    response.headers["Content-Type"] = "application/json"
    response.request = request
    response.elapsed = Elapsed(elapsed)
    return response


def test_the_hook_takes_a_timestamp_and_ignores_request_options():
    cm = buffered_map()
    hook = cm.requests.response_hook()
    assert type(hook).__name__ == "ResponseHook"
    request = prepared()
    assert hook(fake_response(request), 12.5, timeout=3, verify=False, proxies={}, stream=False, cert=None) is None
    assert hook(fake_response(request), timestamp=None, anything=object()) is None
    first, second = cm.drain_interactions()
    assert first["timestamp"] == 12.5
    assert abs(second["timestamp"] - time.time()) < 60
    assert first["elapsed"] == 0.5


class ShiftedDelta(datetime.timedelta):
    def total_seconds(self):
        return 7.25


@pytest.mark.parametrize(
    "elapsed",
    [
        datetime.timedelta(0),
        datetime.timedelta(microseconds=1),
        datetime.timedelta(seconds=0.1),
        datetime.timedelta(seconds=1, microseconds=999_999),
        datetime.timedelta(microseconds=-1),
        datetime.timedelta(days=-3, seconds=5, microseconds=7),
        datetime.timedelta(days=100_000, microseconds=123_457),
        datetime.timedelta(days=104_250, seconds=86_399, microseconds=999_999),
        datetime.timedelta.max,
        datetime.timedelta.min,
        ShiftedDelta(seconds=3),
    ],
    ids=repr,
)
def test_an_elapsed_timedelta_is_recorded_as_its_total_seconds(elapsed):
    # The seconds a timedelta holds are read as total_seconds() gives them, up to the longest
    # spans; a subclass is asked itself.
    cm = buffered_map()
    response = fake_response(prepared())
    response.elapsed = elapsed
    cm.requests.response_hook()(response)
    assert drained_one(cm)["elapsed"] == f32(elapsed.total_seconds())


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda hook: hook(), "ResponseHook.__call__() missing 1 required positional argument: 'response'"),
        (lambda hook: hook(1, 2, 3), "ResponseHook.__call__() takes from 1 to 2 positional arguments but 3 were given"),
    ],
)
def test_hook_binding(call, message):
    with pytest.raises(TypeError) as raised:
        call(buffered_map().requests.response_hook())
    assert str(raised.value) == message


def test_a_response_without_request_fails_the_hook():
    cm = buffered_map()
    with pytest.raises(AttributeError):
        cm.requests.response_hook()(object())
    assert cm.drain_interactions() == []


def test_record_with_and_without_response():
    cm = buffered_map()
    plugin = cm.requests
    request = prepared()
    assert plugin.record(request, None) is None
    assert plugin.record(request, fake_response(request, status=204, content=None), 3) is None
    bare, full = cm.drain_interactions()
    assert (bare["status_code"], bare["body"], bare["headers"]["X-A"]) == (None, b"x=1", "1")
    assert (full["status_code"], full["response_body"], full["timestamp"]) == (204, None, 3.0)
    with pytest.raises(TypeError) as raised:
        plugin.record(request)
    assert str(raised.value) == "RequestsPlugin.record() missing 1 required positional argument: 'response'"


@pytest.mark.parametrize(
    ("mutate", "error", "message"),
    [
        (lambda r: setattr(r, "body", 5), TypeError, "'int' object is not an instance of 'str'"),
        (lambda r: setattr(r, "url", None), TypeError, "'None' is not an instance of 'str'"),
        (lambda r: setattr(r, "method", "MOVE"), ValueError, None),
        (lambda r: setattr(r, "url", "no-scheme"), ValueError, "Invalid URL: relative URL without a base"),
    ],
)
def test_record_failures(mutate, error, message):
    cm = buffered_map()
    request = prepared()
    mutate(request)
    with pytest.raises(error) as raised:
        cm.requests.record(request, None)
    if message:
        assert str(raised.value) == message
    assert cm.drain_interactions() == []


def test_response_content_must_be_exactly_bytes():
    cm = buffered_map()
    request = prepared()
    response = fake_response(request)
    response._content = bytearray(b"x")
    with pytest.raises(TypeError) as raised:
        cm.requests.record(request, response)
    assert str(raised.value) == "'bytearray' object is not an instance of 'bytes'"
