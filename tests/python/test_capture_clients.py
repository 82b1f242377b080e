"""What the four plugins share, one table per behaviour: which clients they take, tracking twice,
the wrapped test-client methods, and the text signatures of their methods."""

import contextlib
import importlib.util

import pytest

from capture_support import buffered_map, django_urls, drained_one, loopback_server

METHODS = ["get", "post", "put", "patch", "delete", "head", "options", "trace"]
NOT_WERKZEUG = "Expected an instance of `werkzeug.test.Client` or its subclass (e.g., `flask.testing.FlaskClient`)"
NOT_DJANGO = "Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their subclasses"
NOT_HTTPX = "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`"
NOT_SESSION = "Expected a `requests.Session` instance"


# ---- each library's client, made on demand (a library that is not installed skips its rows) ---


@pytest.fixture(autouse=True)
def django_views():
    """The django rows call the views of the django tests, whichever capture test module
    configured Django first (without django installed, those rows skip themselves)."""
    if importlib.util.find_spec("django") is None:
        yield
        return
    import test_capture_django  # configures Django when no module has yet

    with django_urls(test_capture_django.__name__):
        yield


def flask_client():
    from test_capture_flask import make_app

    return make_app().test_client()


def django_client():
    from test_capture_django import Client

    return Client()


def httpx_client():
    from test_capture_httpx import sync_client

    return sync_client()


@contextlib.contextmanager
def requests_session():
    requests = pytest.importorskip("requests")
    with loopback_server() as url, requests.Session() as session:
        yield session, url


@pytest.mark.parametrize(
    ("plugin", "client", "message"),
    [
        ("flask", lambda: object(), NOT_WERKZEUG),
        ("flask", lambda: None, NOT_WERKZEUG),
        ("flask", lambda: "client", NOT_WERKZEUG),
        ("django", lambda: object(), NOT_DJANGO),
        ("django", lambda: None, NOT_DJANGO),
        ("django", lambda: pytest.importorskip("werkzeug.test").Client(lambda environ, start_response: []), NOT_DJANGO),
        ("httpx", lambda: object(), NOT_HTTPX),
        ("httpx", lambda: None, NOT_HTTPX),
        ("httpx", lambda: pytest.importorskip("requests").Session(), NOT_HTTPX),
        ("requests", lambda: object(), NOT_SESSION),
        ("requests", lambda: None, NOT_SESSION),
        ("requests", lambda: pytest.importorskip("requests").Request(), NOT_SESSION),
    ],
)
def test_only_the_librarys_clients_are_tracked(plugin, client, message):
    if plugin == "django":
        django_client()  # configures django
    else:
        pytest.importorskip({"flask": "werkzeug.test"}.get(plugin, plugin))
    plugin_object = getattr(buffered_map(), plugin)
    track = plugin_object.track_session if plugin == "requests" else plugin_object.track_client
    with pytest.raises(TypeError) as raised:
        track(client())
    assert str(raised.value) == message


# Tracking twice installs two hooks (or wraps the wrappers): every exchange is recorded twice.
def twice_flask(cm):
    client = cm.flask.track_client(cm.flask.track_client(flask_client()))
    assert client.get.__wrapped__.__wrapped__.__name__ == "get"
    client.get("/items")


def twice_django(cm):
    client = cm.django.track_client(cm.django.track_client(django_client()))
    assert type(client.get.__wrapped__).__name__ == "MethodWrapper"
    client.get("/items")


def twice_httpx(cm):
    client = cm.httpx.track_client(cm.httpx.track_client(httpx_client()))
    assert [type(hook).__name__ for hook in client.event_hooks["response"]] == ["SyncResponseHook"] * 2
    client.get("http://api.test/items")


def twice_requests(cm):
    with requests_session() as (session, url):
        cm.requests.track_session(cm.requests.track_session(session))
        assert [type(hook).__name__ for hook in session.hooks["response"]] == ["ResponseHook"] * 2
        session.get(f"{url}/items")


@pytest.mark.parametrize("track_twice", [twice_flask, twice_django, twice_httpx, twice_requests])
def test_tracking_twice_records_twice(track_twice):
    cm = buffered_map()
    track_twice(cm)
    first, second = cm.drain_interactions()
    assert first["url"] == second["url"]
    assert first["url"].endswith("/items")


# ---- the test clients' method wrappers ----------------------------------------------------------

WRAPPED = {
    "flask": (flask_client, "/items", "http://localhost/items"),
    "django": (django_client, "/items/3", "http://testserver/items/3"),
}


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("plugin", list(WRAPPED))
def test_all_eight_methods_are_wrapped(plugin, method):
    make, path, url = WRAPPED[plugin]
    cm = buffered_map()
    client = getattr(cm, plugin).track_client(make())
    assert type(getattr(client, method)).__name__ == "MethodWrapper"
    getattr(client, method)(path)
    entry = drained_one(cm)
    assert (entry["method"], entry["url"]) == (method.upper(), url)
    if plugin == "flask":  # werkzeug sends no body without data; django posts an empty form
        assert entry["body"] is None


@pytest.mark.parametrize("plugin", list(WRAPPED))
def test_a_view_that_raises_propagates_and_records_nothing(plugin):
    make, path, _ = WRAPPED[plugin]
    cm = buffered_map()
    client = getattr(cm, plugin).track_client(make())
    with pytest.raises(LookupError, match="view failed"):
        client.get("/boom")
    assert cm.drain_interactions() == []
    client.get(path)
    assert len(cm.drain_interactions()) == 1


# ---- hook tables ------------------------------------------------------------------------------


def httpx_client_with_hooks(hooks):
    httpx = pytest.importorskip("httpx")

    class Hooked(httpx.Client):
        event_hooks = hooks

    return Hooked()


def requests_session_with_hooks(hooks):
    session = pytest.importorskip("requests").Session()
    session.hooks = hooks
    return session


@pytest.mark.parametrize(
    ("plugin", "make", "hooks", "message"),
    [
        ("httpx", httpx_client_with_hooks, [], "Client event_hooks must be a dictionary"),
        ("httpx", httpx_client_with_hooks, {"response": ()}, "Client response hooks must be a list"),
        ("requests", requests_session_with_hooks, [], "Session hooks must be a dictionary"),
        ("requests", requests_session_with_hooks, {"response": (print,)}, "Session response hooks must be a list"),
    ],
)
def test_hook_tables_of_the_wrong_shape_are_left_as_they_are(plugin, make, hooks, message):
    client = make(hooks)
    table = client.event_hooks if plugin == "httpx" else client.hooks
    before = table if not isinstance(table, dict) else dict(table)
    plugin_object = getattr(buffered_map(), plugin)
    with pytest.raises(TypeError) as raised:
        (plugin_object.track_session if plugin == "requests" else plugin_object.track_client)(client)
    assert str(raised.value) == message
    assert table == before


@pytest.mark.parametrize(
    ("plugin", "method", "signature"),
    [
        ("flask", "track_client", "($self, client)"),
        ("flask", "record", "($self, request, response=None, timestamp=None, elapsed=None)"),
        ("django", "track_client", "($self, client)"),
        ("django", "record", "($self, request, response=None, timestamp=None, elapsed=None)"),
        ("httpx", "track_client", "($self, client)"),
        ("httpx", "record", "($self, request, response=None, timestamp=None)"),
        ("httpx", "response_hook", "($self)"),
        ("httpx", "async_response_hook", "($self)"),
        ("requests", "track_session", "($self, session)"),
        ("requests", "record", "($self, request, response, timestamp=None)"),
        ("requests", "response_hook", "($self)"),
    ],
)
def test_text_signatures(plugin, method, signature):
    assert getattr(type(getattr(buffered_map(), plugin)), method).__text_signature__ == signature


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [(("/items",), {}), ((), {"path": "/items"}), (("/items",), {"query_string": "a=1", "headers": {"X-Trace": "1"}}),
     (("/items", None), {})],
)
def test_wrapped_methods_get_their_arguments_as_given(args, kwargs):
    # Called directly or through the class's __call__, the client's own method sees the same
    # arguments, and the call is recorded alike.
    from flask.testing import FlaskClient
    from test_capture_flask import make_app

    seen = []

    class Client(FlaskClient):
        def get(self, *args, **kwargs):
            seen.append((args, kwargs))
            return super().get(*args, **kwargs)

    cm = buffered_map()
    client = cm.flask.track_client(Client(make_app()))
    client.get(*args, **kwargs)
    first = drained_one(cm)
    type(client.get).__call__(client.get, *args, **kwargs)
    assert seen == [(args, kwargs), (args, kwargs)]
    second = drained_one(cm)
    timing = {"timestamp", "elapsed"}
    assert {k: v for k, v in second.items() if k not in timing} == {k: v for k, v in first.items() if k not in timing}


def test_a_replaced_wrapper_call_is_honoured():
    cm = buffered_map()
    client = cm.flask.track_client(flask_client())
    wrapper_class = type(client.get)
    original = wrapper_class.__call__
    wrapper_class.__call__ = lambda self, *args, **kwargs: ("replaced", args, kwargs)
    try:
        assert client.get("/items", x=1) == ("replaced", ("/items",), {"x": 1})
    finally:
        wrapper_class.__call__ = original
    assert client.get("/items").status_code == 200
    assert drained_one(cm)["url"] == "http://localhost/items"
