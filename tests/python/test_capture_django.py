"""The Django plugin: method wrappers on Client and AsyncClient, the awaitable of an async call,
and DjangoPlugin.record."""

import asyncio
import gc
import io
import time
import warnings
import weakref
from types import SimpleNamespace

import pytest

django = pytest.importorskip("django")

from capture_support import buffered_map, configure_django, django_urls, drained_one, f32, lower_keys  # noqa: E402

configure_django(__name__)

from django.http import FileResponse, HttpResponse, JsonResponse, StreamingHttpResponse  # noqa: E402
from django.test import AsyncClient, Client, override_settings  # noqa: E402
from django.urls import path  # noqa: E402


def items(request, id=None):
    if request.method == "POST":
        return JsonResponse({"created": True}, status=201)
    return JsonResponse({"items": []})


def slow(request):
    time.sleep(0.05)
    return HttpResponse("done")


def boom(request):
    raise LookupError("view failed")


def upload(request):
    return JsonResponse({"files": sorted(request.FILES), "fields": sorted(request.POST)})


def streamed(request):
    return StreamingHttpResponse(iter([b"part one, ", b"part two"]))


def file_download(request):
    return FileResponse(io.BytesIO(b"file content"), filename="a.txt")


def ignores_body(request):
    return HttpResponse(b"not read")


async def async_streamed(request):
    async def parts():
        yield b"async part"

    return StreamingHttpResponse(parts())


async def async_slow(request):
    await asyncio.sleep(0.05)
    return JsonResponse({"async": True})


urlpatterns = [
    path("items", items),
    path("items/<int:id>", items),
    path("slow", slow),
    path("boom", boom),
    path("upload", upload),
    path("async-slow", async_slow),
    path("streamed", streamed),
    path("file", file_download),
    path("ignores-body", ignores_body),
    path("async-streamed", async_streamed),
]


@pytest.fixture(scope="module", autouse=True)
def this_modules_views():
    with django_urls(__name__):
        yield


def test_a_request_is_recorded_with_every_field():
    cm = buffered_map()
    client = cm.django.track_client(Client())
    response = client.post("/items?q=1", data=b'{"a": 1}', content_type="application/json", headers={"X-Trace": "t1"})
    entry = drained_one(cm)
    assert entry["method"] == "POST"
    assert entry["url"] == "http://testserver/items?q=1"
    assert entry["body"] == b'{"a": 1}'
    assert entry["headers"]["X-TRACE"] == "t1"
    assert entry["headers"]["CONTENT-TYPE"] == "application/json"
    assert entry["headers"]["CONTENT-LENGTH"] == "8"
    assert entry["status_code"] == 201
    assert entry["response_body"] == response.content
    assert lower_keys(entry["response_headers"])["content-type"] == "application/json"
    assert 0 < entry["elapsed"] < 5


def test_elapsed_covers_the_call():
    cm = buffered_map()
    cm.django.track_client(client := Client())
    client.get("/slow")
    assert drained_one(cm)["elapsed"] >= f32(0.049)


def test_a_multipart_body_the_view_consumed_is_recorded_without_body():
    cm = buffered_map()
    client = cm.django.track_client(Client())
    response = client.post("/upload", data={"name": "x", "file": SimpleUpload()})
    assert response.json() == {"files": ["file"], "fields": ["name"]}
    entry = drained_one(cm)
    assert (entry["method"], entry["body"], entry["status_code"]) == ("POST", None, 200)


# What the test client does untracked it does tracked: a streaming response (a file download too)
# has no `content` and is recorded without a body; a request body over django's upload limit,
# which a view that never reads it does not mind, is recorded as no body.
@pytest.mark.parametrize(
    ("call", "recorded_body", "recorded_response_body"),
    [
        (lambda client: client.get("/streamed"), None, None),
        (lambda client: client.get("/file"), None, None),
        (lambda client: client.post("/ignores-body", data=b"x" * 64, content_type="text/plain"), None, b"not read"),
    ],
    ids=["streaming-response", "file-response", "body-over-the-upload-limit"],
)
def test_the_wrappers_never_fail_a_call_that_works_untracked(call, recorded_body, recorded_response_body):
    cm = buffered_map()
    with override_settings(DATA_UPLOAD_MAX_MEMORY_SIZE=16):
        untracked = call(Client())
        response = call(cm.django.track_client(Client()))
    assert response.status_code == untracked.status_code == 200
    assert b"".join(response) == b"".join(untracked)
    entry = drained_one(cm)
    assert (entry["body"], entry["response_body"]) == (recorded_body, recorded_response_body)


def test_an_async_streaming_response_is_recorded_without_body():
    cm = buffered_map()
    client = cm.django.track_client(AsyncClient())

    async def main():
        response = await client.get("/async-streamed")
        return b"".join([part async for part in response])

    assert asyncio.run(main()) == b"async part"
    entry = drained_one(cm)
    assert (entry["url"], entry["status_code"], entry["response_body"]) == ("http://testserver/async-streamed", 200, None)


class SimpleUpload:
    """A file object for the test client's multipart encoder."""

    name = "a.txt"

    def read(self):
        return b"content"


@pytest.mark.parametrize("client_class", [Client, AsyncClient])
def test_wrapper_introspection(client_class):
    client = client_class()
    original = client.get
    buffered_map().django.track_client(client)
    wrapper = client.get
    assert type(wrapper).__name__ == ("AsyncMethodWrapper" if client_class is AsyncClient else "MethodWrapper")
    assert wrapper.__name__ == "get"
    assert wrapper.__doc__ == original.__doc__
    assert wrapper.__wrapped__ == original
    assert type(wrapper).__doc__.startswith("Async counterpart" if client_class is AsyncClient else "Shared method")
    with pytest.raises(TypeError):
        type(wrapper)()


@pytest.mark.parametrize("client_class", [Client, AsyncClient])
def test_a_tracked_client_is_freed(client_class):
    cm = buffered_map()
    client = cm.django.track_client(client_class())
    client_ref = weakref.ref(client)
    del client
    gc.collect()
    assert client_ref() is None


def test_an_awaited_async_call_is_recorded_once():
    cm = buffered_map()
    client = cm.django.track_client(AsyncClient())

    async def main():
        return await client.get("/async-slow", {"q": "1"})

    response = asyncio.run(main())
    assert response.json() == {"async": True}
    entry = drained_one(cm)
    assert (entry["method"], entry["url"], entry["status_code"]) == ("GET", "http://testserver/async-slow?q=1", 200)
    assert entry["response_body"] == response.content
    assert entry["elapsed"] >= f32(0.049)


def test_an_async_call_never_awaited_records_nothing():
    cm = buffered_map()
    client = cm.django.track_client(AsyncClient())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # the coroutine's own "never awaited"
        awaitable = client.get("/items")
        assert type(awaitable).__name__ == "AsyncMethodCallAwaitable"
        del awaitable
        gc.collect()
    assert cm.drain_interactions() == []


# ---- the awaitable of an async call, driven by hand -------------------------------------------


class Suspend:
    """Suspends the awaiting coroutine once, yielding "suspended", and returns what is sent."""

    def __await__(self):
        sent = yield "suspended"
        return sent


def duck_response(path, text):
    request = SimpleNamespace(method="GET", path=path, META={"QUERY_STRING": ""}, body=b"")
    return SimpleNamespace(asgi_request=request, status_code=200, content=text.encode(), headers={"X-Text": text})


class ScriptedAsyncClient(AsyncClient):
    async def get(self, path, catch=(), **kwargs):
        try:
            sent = await Suspend()
        except catch:
            sent = "caught"
        if path == "/no-request":
            return object()
        return duck_response(path, sent)


@pytest.fixture
def scripted():
    cm = buffered_map()
    return cm, cm.django.track_client(ScriptedAsyncClient())


def test_steps_pass_through_and_the_last_one_hands_over_the_response(scripted):
    cm, client = scripted
    awaitable = client.get("/items")
    assert awaitable.__await__() is awaitable
    assert iter(awaitable) is awaitable
    assert next(awaitable) == "suspended"
    assert cm.drain_interactions() == []
    time.sleep(0.05)
    with pytest.raises(StopIteration) as stop:
        awaitable.send("resumed")
    response = stop.value.value
    assert response.content == b"resumed"
    entry = drained_one(cm)
    assert entry["response_body"] == b"resumed"
    assert entry["elapsed"] >= f32(0.049)
    # A further step reaches the finished coroutine; nothing is recorded again.
    with pytest.raises(RuntimeError):
        awaitable.send(None)
    assert cm.drain_interactions() == []


def test_a_thrown_exception_the_coroutine_does_not_catch_propagates(scripted):
    cm, client = scripted
    awaitable = client.get("/items")
    awaitable.send(None)
    with pytest.raises(KeyError):
        awaitable.throw(KeyError("k"))
    assert cm.drain_interactions() == []


def test_a_thrown_exception_the_coroutine_catches_completes_normally(scripted):
    cm, client = scripted
    awaitable = client.get("/items", catch=KeyError)
    awaitable.send(None)
    with pytest.raises(StopIteration) as stop:
        awaitable.throw(KeyError("k"))
    assert stop.value.value.content == b"caught"
    assert drained_one(cm)["response_body"] == b"caught"


def test_a_response_without_asgi_request_is_an_attribute_error(scripted):
    cm, client = scripted
    awaitable = client.get("/no-request")
    next(awaitable)
    with pytest.raises(AttributeError):
        awaitable.send("x")
    assert cm.drain_interactions() == []


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda a: a.send(), "AsyncMethodCallAwaitable.send() missing 1 required positional argument: 'value'"),
        (lambda a: a.throw(), "AsyncMethodCallAwaitable.throw() missing 1 required positional argument: 'exc'"),
    ],
)
def test_awaitable_binding(scripted, call, message):
    _, client = scripted
    awaitable = client.get("/items")
    with pytest.raises(TypeError) as raised:
        call(awaitable)
    assert str(raised.value) == message
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        del awaitable
        gc.collect()


def test_awaitable_text_signatures(scripted):
    _, client = scripted
    awaitable_class = type(client.get)
    assert awaitable_class.__name__ == "AsyncMethodWrapper"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        awaitable = client.get("/items")
        assert type(awaitable).send.__text_signature__ == "($self, value)"
        assert type(awaitable).throw.__text_signature__ == "($self, exc)"
        del awaitable
        gc.collect()


# ---- DjangoPlugin.record with request objects built by hand ----------------------------------


class Meta(dict):
    pass


class FailingItemsMeta(dict):
    def items(self):
        raise RuntimeError("no items")


def django_like_request(meta=None, **overrides):
    fields = dict(method="GET", path="/items", META={"QUERY_STRING": ""} if meta is None else meta, body=b"")
    fields.update(overrides)
    return SimpleNamespace(**fields)


@pytest.mark.parametrize(
    ("meta", "url", "headers"),
    [
        (
            {
                "QUERY_STRING": "a=1",
                "HTTP_X_TRACE_ID": "t",
                "CONTENT_TYPE": "text/plain",
                "CONTENT_LENGTH": "3",
                "SERVER_NAME": "testserver",
                "HTTP": "short",
                "http_lower": "skipped",
            },
            "http://testserver/items?a=1",
            {"X-TRACE-ID": "t", "CONTENT-TYPE": "text/plain", "CONTENT-LENGTH": "3"},
        ),
        ({"QUERY_STRING": "", "HTTP_": "empty name"}, "http://testserver/items", {"": "empty name"}),
        ({"QUERY_STRING": 5, "HTTP_A": 1, 7: "x"}, "http://testserver/items", {}),
        (FailingItemsMeta(QUERY_STRING="b=2", HTTP_A="1"), "http://testserver/items?b=2", {}),
        # A query that is no valid text keeps its place, its lone surrogate replaced.
        ({"QUERY_STRING": "q=\udcff&r=\u00e9"}, "http://testserver/items?q=%EF%BF%BD%EF%BF%BD%EF%BF%BD&r=%C3%A9", {}),
    ],
)
def test_urls_and_headers_from_meta(meta, url, headers):
    cm = buffered_map()
    cm.django.record(django_like_request(meta))
    entry = drained_one(cm)
    assert (entry["url"], entry["headers"]) == (url, headers)


def test_header_lookup_ignores_case():
    # Recorded names keep their spelling; a later equal name (any case) replaces the value.
    cm = buffered_map()
    cm.django.record(django_like_request({"QUERY_STRING": "", "HTTP_X_A": "1", "HTTP_x_a": "2"}))
    assert drained_one(cm)["headers"] == {"X-A": "2"}


@pytest.mark.parametrize(
    ("overrides", "error", "message"),
    [
        ({"META": {}}, KeyError, None),
        ({"path": None}, TypeError, "'None' is not an instance of 'str'"),
        ({"body": "text"}, TypeError, "a str cannot be taken as a byte string"),
        ({"method": "get "}, ValueError, None),
    ],
)
def test_record_failures(overrides, error, message):
    cm = buffered_map()
    with pytest.raises(error) as raised:
        cm.django.record(django_like_request(**overrides))
    if message:
        assert str(raised.value) == message
    assert cm.drain_interactions() == []


def test_record_with_a_response():
    cm = buffered_map()
    response = HttpResponse(b"", status=204, headers={"X-R": "1"})
    cm.django.record(django_like_request(body=b"payload"), response, 4, 0.5)
    entry = drained_one(cm)
    assert (entry["body"], entry["status_code"], entry["response_body"], entry["elapsed"], entry["timestamp"]) == (
        b"payload",
        204,
        None,
        0.5,
        4.0,
    )
    assert entry["response_headers"]["X-R"] == "1"


def test_a_streaming_response_has_no_content_to_record():
    from django.http import StreamingHttpResponse

    cm = buffered_map()
    with pytest.raises(AttributeError):
        cm.django.record(django_like_request(), StreamingHttpResponse(iter([b"x"])))
    assert cm.drain_interactions() == []
