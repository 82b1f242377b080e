"""The Flask plugin: method wrappers on werkzeug test clients, and FlaskPlugin.record."""

import gc
import time
import weakref
from types import SimpleNamespace

import pytest

flask = pytest.importorskip("flask")
werkzeug_test = pytest.importorskip("werkzeug.test")

from capture_support import buffered_map, drained_one, f32, lower_keys  # noqa: E402

def make_app():
    app = flask.Flask("capture")
    app.testing = True  # exceptions of views reach the test client

    @app.route("/items", methods=["GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE"])
    def items():
        if flask.request.method == "POST":
            return {"created": True}, 201
        return {"items": []}

    @app.post("/consume")
    def consume():
        return {"got": flask.request.get_json()}

    @app.get("/slow")
    def slow():
        time.sleep(0.05)
        return "done"

    @app.get("/boom")
    def boom():
        raise LookupError("view failed")

    return app


@pytest.fixture
def tracked():
    cm = buffered_map()
    client = cm.flask.track_client(make_app().test_client())
    return cm, client


def test_a_request_is_recorded_with_every_field(tracked):
    cm, client = tracked
    before = time.time()
    response = client.post("/items?q=1&w=%C3%A9", json={"a": 1}, headers={"X-Trace": "t1"})
    assert response.status_code == 201
    entry = drained_one(cm)
    assert entry["method"] == "POST"
    assert entry["url"] == "http://localhost/items?q=1&w=%C3%A9"
    assert entry["body"] == b'{"a": 1}'
    headers = lower_keys(entry["headers"])
    assert headers["x-trace"] == "t1"
    assert headers["content-type"] == "application/json"
    assert entry["status_code"] == 201
    assert entry["response_body"] == response.get_data()
    assert lower_keys(entry["response_headers"])["content-type"] == "application/json"
    assert 0 < entry["elapsed"] < 5
    assert before - 1 <= entry["timestamp"] <= time.time() + 1


def test_a_body_the_view_consumed_is_recorded_too(tracked):
    # The test client's request is rebuilt from the WSGI environment after the view read its
    # input; the recorder rewinds the (seekable) input so the body is not lost.
    cm, client = tracked
    assert client.post("/consume", json={"a": 1}).get_json() == {"got": {"a": 1}}
    entry = drained_one(cm)
    assert (entry["body"], entry["status_code"]) == (b'{"a": 1}', 200)
    client.post("/consume", data=b'{"b": 2}', content_type="application/json")
    assert drained_one(cm)["body"] == b'{"b": 2}'


def test_a_form_the_view_left_unread_is_read_after_the_call_as_untracked():
    # The request context kept open by `with client` parses the form only when it is asked for,
    # from the input the recorder has read too: the input is put back where the view left it.
    app = flask.Flask("capture")

    @app.post("/action")
    def action():
        return "x"

    cm = buffered_map()
    client = cm.flask.track_client(app.test_client())
    with client:
        assert client.post("/action?vodka=42", data={"gin": "43"}).status_code == 200
        assert flask.request.form["gin"] == "43"
    assert drained_one(cm)["body"] == b"gin=43"


class _OneShotInput:
    """A WSGI input that cannot be rewound."""

    def seekable(self):
        return False

    def seek(self, offset):
        raise AssertionError("a non-seekable input must not be rewound")


def test_a_body_that_cannot_be_read_again_is_recorded_as_none():
    cm = buffered_map()

    class ConsumedRequest:
        method = "POST"
        path = "/items"
        query_string = b""
        headers = {"Content-Type": "application/json"}
        environ = {"wsgi.input": _OneShotInput()}

        def get_data(self):
            raise RuntimeError("the input was read already")

    response = SimpleNamespace(status_code=201, headers={}, get_data=lambda: b"{}")
    cm.flask.record(ConsumedRequest(), response)
    entry = drained_one(cm)
    assert (entry["body"], entry["status_code"]) == (None, 201)


def test_elapsed_covers_the_call(tracked):
    cm, client = tracked
    client.get("/slow")
    assert drained_one(cm)["elapsed"] >= f32(0.049)


def test_wrapper_introspection(tracked):
    cm, _ = tracked
    client = make_app().test_client()
    original = client.get
    cm.flask.track_client(client)
    wrapper = client.get
    assert wrapper.__name__ == "get"
    assert wrapper.__doc__ == original.__doc__
    assert wrapper.__wrapped__ == original
    assert wrapper.__wrapped__.__self__ is client
    assert type(wrapper).__doc__ == "Shared method wrapper for test client integrations (Django, Flask, etc.)"
    with pytest.raises(TypeError):
        type(wrapper)()
    # Removing the instance attribute brings the class's method back.
    del client.get
    assert type(client.get).__name__ == "method"


def test_tracking_twice_records_twice_and_the_outer_time_includes_the_inner_recording(tracked):
    cm, client = tracked
    cm.flask.track_client(client)
    assert client.get.__wrapped__.__wrapped__.__name__ == "get"
    client.get("/slow")
    inner, outer = cm.drain_interactions()
    assert inner["url"] == outer["url"] == "http://localhost/slow"
    assert outer["elapsed"] >= inner["elapsed"]


class ScriptedClient(werkzeug_test.Client):
    """A werkzeug client whose get returns a prepared object after a prepared delay."""

    def __init__(self, result, delay=0.0):
        super().__init__(lambda environ, start_response: [])
        self.result = result
        self.delay = delay

    def get(self, *args, **kwargs):
        time.sleep(self.delay)
        self.seen = (args, kwargs)
        return self.result


def werkzeug_like_request(**overrides):
    fields = dict(method="GET", path="/items", query_string=b"", headers={}, get_data=lambda: b"")
    fields.update(overrides)
    return SimpleNamespace(**fields)


class SlowRequestResponse:
    """Reading its request takes long: that time must not count as the call's."""

    status_code = 200
    headers = {}

    def get_data(self):
        return b"ok"

    @property
    def request(self):
        time.sleep(0.2)
        return werkzeug_like_request()


def test_only_the_wrapped_call_is_timed():
    cm = buffered_map()
    result = SlowRequestResponse()
    client = cm.flask.track_client(ScriptedClient(result, delay=0.03))
    assert client.get("/items", "x", flag=True) is result
    assert client.seen == (("/items", "x"), {"flag": True})
    elapsed = drained_one(cm)["elapsed"]
    assert f32(0.029) <= elapsed < 0.15


def test_a_result_without_request_is_an_attribute_error():
    cm = buffered_map()
    client = cm.flask.track_client(ScriptedClient(object()))
    with pytest.raises(AttributeError):
        client.get("/items")
    assert cm.drain_interactions() == []


def test_a_tracked_client_is_freed_with_its_app():
    cm = buffered_map()
    app = make_app()
    client = cm.flask.track_client(app.test_client())
    client.get("/items")
    app_ref = weakref.ref(app)
    client_ref = weakref.ref(client)
    del app, client
    gc.collect()
    assert app_ref() is None
    assert client_ref() is None
    assert len(cm.drain_interactions()) == 1


def test_track_client_returns_the_client_itself():
    client = make_app().test_client()
    assert buffered_map().flask.track_client(client) is client


def environ_request(path="/items", query_string="", data=None, headers=None):
    builder = werkzeug_test.EnvironBuilder(path=path, query_string=query_string, data=data, headers=headers, method="PUT")
    return builder.get_request()


def test_record_with_a_request_alone():
    cm = buffered_map()
    assert cm.flask.record(environ_request(data=b"payload")) is None
    entry = drained_one(cm)
    assert (entry["method"], entry["url"], entry["body"], entry["status_code"]) == (
        "PUT",
        "http://localhost/items",
        b"payload",
        None,
    )


@pytest.mark.parametrize(("elapsed", "recorded"), [(None, 0.0), (0.25, 0.25), (1, 1.0), (0.1, f32(0.1))])
def test_record_with_a_response_and_elapsed(elapsed, recorded):
    cm = buffered_map()
    response = flask.Response("hello", status=202, headers={"X-R": "1"})
    cm.flask.record(environ_request(), response, 7.5, elapsed)
    entry = drained_one(cm)
    assert (entry["status_code"], entry["response_body"], entry["elapsed"], entry["timestamp"]) == (
        202,
        b"hello",
        recorded,
        7.5,
    )
    assert entry["response_headers"]["X-R"] == "1"


def test_record_refuses_a_text_elapsed_before_reading_anything():
    cm = buffered_map()
    with pytest.raises(TypeError) as raised:
        cm.flask.record(object(), object(), None, "fast")
    assert str(raised.value).startswith("argument 'elapsed': ")
    assert cm.drain_interactions() == []


@pytest.mark.parametrize(
    ("overrides", "url"),
    [
        ({}, "http://localhost/items"),
        ({"query_string": b"a=1"}, "http://localhost/items?a=1"),
        ({"query_string": b"a=\xff"}, "http://localhost/items?a=%EF%BF%BD"),
    ],
)
def test_werkzeug_urls(overrides, url):
    cm = buffered_map()
    cm.flask.record(werkzeug_like_request(**overrides))
    assert drained_one(cm)["url"] == url


class Items:
    def __init__(self, *items):
        self._items = items

    def items(self):
        return list(self._items)


class FailingItems:
    def items(self):
        raise RuntimeError("no items")


def failing_get_data():
    raise RuntimeError("stream gone")


@pytest.mark.parametrize(
    ("overrides", "headers", "body"),
    [
        ({"headers": Items(("A", "1"), ("a", "2"))}, {"A": "2"}, None),
        ({"headers": Items(("A", "1"), ("B",), ("C", 3), ["D", "4"], "E")}, {"A": "1"}, None),
        ({"headers": FailingItems()}, {}, None),
        ({"get_data": failing_get_data}, {}, None),
        ({"get_data": lambda: bytearray(b"xy")}, {}, b"xy"),
        ({"get_data": lambda: [104, 105]}, {}, b"hi"),
    ],
)
def test_werkzeug_headers_and_bodies_are_tolerant(overrides, headers, body):
    cm = buffered_map()
    cm.flask.record(werkzeug_like_request(**overrides))
    entry = drained_one(cm)
    assert (entry["headers"], entry["body"]) == (headers, body)


@pytest.mark.parametrize(
    ("overrides", "error", "message"),
    [
        ({"path": b"/items"}, TypeError, "'bytes' object is not an instance of 'str'"),
        ({"query_string": "a=1"}, TypeError, "'str' object is not an instance of 'bytes'"),
        ({"get_data": lambda: "text"}, TypeError, "a str cannot be taken as a byte string"),
        ({"get_data": lambda: [256]}, OverflowError, "out of range integral type conversion attempted"),
        ({"get_data": lambda: 5}, TypeError, "'int' object is not an instance of 'Sequence'"),
        ({"headers": Items(("A", "1"), 1)}, None, None),
        ({"method": "BREW"}, ValueError, None),
    ],
)
def test_werkzeug_request_failures(overrides, error, message):
    cm = buffered_map()
    if error is None:  # a non-pair item is skipped, not an error
        cm.flask.record(werkzeug_like_request(**overrides))
        assert len(cm.drain_interactions()) == 1
        return
    with pytest.raises(error) as raised:
        cm.flask.record(werkzeug_like_request(**overrides))
    if message is not None:
        assert str(raised.value) == message
    assert cm.drain_interactions() == []


def test_plugin_keeps_its_map_alive():
    cm = buffered_map()
    plugin = cm.flask
    drain = cm.drain_interactions
    del cm
    gc.collect()
    plugin.record(werkzeug_like_request())
    assert len(drain()) == 1
