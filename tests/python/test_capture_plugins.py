"""How the plugins find the libraries they track: imports by name at call time, httpx2 before
httpx, and the hooks they install."""

import sys
import types

import pytest

from capture_support import buffered_map


def fake_httpx2(with_async=True):
    module = types.ModuleType("httpx2")

    class Client:
        def __init__(self):
            self.event_hooks = {"request": [], "response": []}

    module.Client = Client
    if with_async:

        class AsyncClient(Client):
            pass

        module.AsyncClient = AsyncClient
    return module


@pytest.mark.parametrize(("class_name", "hook"), [("Client", "SyncResponseHook"), ("AsyncClient", "AsyncResponseHook")])
def test_httpx2_clients_are_tracked(monkeypatch, class_name, hook):
    module = fake_httpx2()
    monkeypatch.setitem(sys.modules, "httpx2", module)
    client = getattr(module, class_name)()
    buffered_map().httpx.track_client(client)
    assert [type(h).__name__ for h in client.event_hooks["response"]] == [hook]


def test_httpx_clients_are_still_tracked_beside_httpx2(monkeypatch):
    httpx = pytest.importorskip("httpx")
    monkeypatch.setitem(sys.modules, "httpx2", fake_httpx2())
    client = httpx.AsyncClient()
    buffered_map().httpx.track_client(client)
    assert [type(h).__name__ for h in client.event_hooks["response"]] == ["AsyncResponseHook"]


def test_a_class_missing_from_an_imported_httpx2_is_an_error(monkeypatch):
    monkeypatch.setitem(sys.modules, "httpx2", fake_httpx2(with_async=False))
    with pytest.raises(AttributeError):
        buffered_map().httpx.track_client(object())


def test_without_any_httpx_the_type_error_is_raised(monkeypatch):
    monkeypatch.setitem(sys.modules, "httpx", None)  # makes the import fail
    monkeypatch.setitem(sys.modules, "httpx2", None)
    with pytest.raises(TypeError) as raised:
        buffered_map().httpx.track_client(object())
    assert str(raised.value) == "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`"


class InterruptedImport:
    """A finder that interrupts the import of one module."""

    def __init__(self, name):
        self.name = name

    def find_spec(self, name, path=None, target=None):
        if name == self.name:
            raise KeyboardInterrupt(name)
        return None


class InterruptedLookup(dict):
    def __getitem__(self, key):
        raise KeyboardInterrupt(key)


def interrupted_httpx2_import(monkeypatch):
    httpx = pytest.importorskip("httpx")
    monkeypatch.delitem(sys.modules, "httpx2", raising=False)
    monkeypatch.setattr(sys, "meta_path", [InterruptedImport("httpx2"), *sys.meta_path])
    client = httpx.Client()
    return lambda cm: cm.httpx.track_client(client), client.event_hooks, "httpx2"


def interrupted_hook_lookup(monkeypatch):
    requests = pytest.importorskip("requests")
    session = requests.Session()
    session.hooks = InterruptedLookup(response=[])
    return lambda cm: cm.requests.track_session(session), session.hooks, "response"


@pytest.mark.parametrize("interrupted", [interrupted_httpx2_import, interrupted_hook_lookup])
def test_an_interrupt_while_tracking_goes_on_and_installs_nothing(monkeypatch, interrupted):
    # A library that cannot be imported, or a hook list that cannot be looked up, is passed over
    # only when that fails with an ordinary exception.
    track, hooks, message = interrupted(monkeypatch)
    with pytest.raises(KeyboardInterrupt, match=f"^{message}$"):
        track(buffered_map())
    assert all(dict.__getitem__(hooks, name) == [] for name in hooks)  # every list is still empty


@pytest.mark.parametrize(
    ("module", "track"),
    [
        ("requests", lambda cm: cm.requests.track_session(object())),
        ("werkzeug.test", lambda cm: cm.flask.track_client(object())),
        ("django.test", lambda cm: cm.django.track_client(object())),
    ],
)
def test_other_libraries_must_import(monkeypatch, module, track):
    monkeypatch.setitem(sys.modules, module, None)
    with pytest.raises(ImportError):
        track(buffered_map())


@pytest.mark.parametrize(
    ("getter", "factory", "hook_class"),
    [("httpx", "response_hook", "SyncResponseHook"), ("httpx", "async_response_hook", "AsyncResponseHook"),
     ("requests", "response_hook", "ResponseHook")],
)
def test_hook_factories(getter, factory, hook_class):
    cm = buffered_map()
    hook = getattr(getattr(cm, getter), factory)()
    assert type(hook).__name__ == hook_class
    assert type(hook).__module__ == "builtins"
    assert type(hook).__text_signature__ == "(coverage)"
    assert type(type(hook)(cm)) is type(hook)
    with pytest.raises(TypeError) as raised:
        type(hook)(object())
    assert str(raised.value) == "argument 'coverage': 'object' object is not an instance of 'CoverageMap'"
    with pytest.raises(TypeError) as raised:
        getattr(getattr(cm, getter), factory)(1)
    assert str(raised.value) == f"{type(getattr(cm, getter)).__name__}.{factory}() takes no arguments (1 given)"


HOOK_FACTORIES = [("httpx", "response_hook"), ("httpx", "async_response_hook"), ("requests", "response_hook")]


def outcome(call):
    try:
        return ("returned", call())
    except Exception as error:  # noqa: BLE001 - the outcome itself is compared
        return (type(error), str(error))


@pytest.mark.parametrize(("getter", "factory"), HOOK_FACTORIES)
@pytest.mark.parametrize(
    ("args", "kwargs"),
    [((), {}), ((object(),), {}), ((object(), object()), {}), ((), {"response": object()}),
     ((object(),), {"response": object()}), ((object(),), {"unknown": 1}), ((), {"unknown": 1}),
     ((object(),), {"stream": True, "timeout": 3})],
)
def test_hook_call_forms_agree(getter, factory, args, kwargs):
    # A hook called directly and through its class's __call__ binds and fails alike.
    hook = getattr(getattr(buffered_map(), getter), factory)()
    assert outcome(lambda: hook(*args, **kwargs)) == outcome(lambda: type(hook).__call__(hook, *args, **kwargs))


@pytest.mark.parametrize(("getter", "factory"), HOOK_FACTORIES)
def test_hook_subclasses_and_replaced_call(getter, factory):
    cm = buffered_map()
    hook_class = type(getattr(getattr(cm, getter), factory)())

    class Own(hook_class):
        def __call__(self, *args, **kwargs):
            return ("own", args, kwargs)

    class Inherited(hook_class):
        pass

    assert Own(cm)(1, x=2) == ("own", (1,), {"x": 2})
    with pytest.raises(TypeError, match=r"__call__\(\) missing 1 required positional argument: 'response'"):
        Inherited(cm)()
    hook = hook_class(cm)
    original = hook_class.__call__
    hook_class.__call__ = lambda self, *args, **kwargs: ("replaced", args, kwargs)
    try:
        assert hook(5, y=1) == ("replaced", (5,), {"y": 1})
    finally:
        hook_class.__call__ = original
    with pytest.raises(TypeError, match=r"__call__\(\) missing 1 required positional argument: 'response'"):
        hook()
