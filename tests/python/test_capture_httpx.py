"""The httpx plugin: event hooks on Client and AsyncClient, through MockTransport."""

import asyncio
import datetime
import time
from types import SimpleNamespace

import pytest

httpx = pytest.importorskip("httpx")

from capture_support import buffered_map, drained_one, f32, loopback_server, lower_keys  # noqa: E402


def handler(request):
    # A streamed body: httpx knows a response's elapsed time only once its stream is closed.
    if request.url.path == "/slow":
        time.sleep(0.05)
    return httpx.Response(201, content=iter([b'{"id": ', b"7}"]), headers={"X-Served-By": "mock"})


async def async_handler(request):
    async def body():
        yield b'{"id": 7}'

    return httpx.Response(200, content=body(), headers={"X-Served-By": "mock"})


def sync_client():
    return httpx.Client(transport=httpx.MockTransport(handler))


def async_client(event_hooks=None):
    return httpx.AsyncClient(transport=httpx.MockTransport(async_handler), event_hooks=event_hooks)


def test_a_sync_exchange_is_recorded_with_every_field():
    cm = buffered_map()
    with cm.httpx.track_client(sync_client()) as client:
        response = client.post("http://api.test/items?q=1", content=b"a=1", headers={"X-Trace": "t1"})
    entry = drained_one(cm)
    assert entry["method"] == "POST"
    assert entry["url"] == "http://api.test/items?q=1"
    assert entry["body"] == b"a=1"
    assert lower_keys(entry["headers"])["x-trace"] == "t1"
    assert entry["status_code"] == 201
    assert entry["response_body"] == b'{"id": 7}'
    assert entry["response_headers"]["x-served-by"] == "mock"
    assert entry["elapsed"] == f32(response.elapsed.total_seconds())


def test_a_request_without_content_has_an_empty_body():
    cm = buffered_map()
    with cm.httpx.track_client(sync_client()) as client:
        client.get("http://api.test/slow")
    entry = drained_one(cm)
    assert entry["body"] == b""
    assert entry["elapsed"] >= f32(0.049)


# A response made with its content at hand (as MockTransport handlers usually make them) is closed
# before httpx can time it, and httpx refuses to tell its elapsed time: recorded as 0.0.
@pytest.mark.parametrize(
    "make_response",
    [
        lambda: httpx.Response(200, content=b"plain"),
        lambda: httpx.Response(200, json={"id": 7}),
        lambda: httpx.Response(200, text="text"),
    ],
    ids=["content", "json", "text"],
)
def test_a_response_built_with_its_content_works_as_untracked(make_response):
    def transport():
        return httpx.MockTransport(lambda request: make_response())

    untracked = httpx.Client(transport=transport()).get("http://api.test/items")
    cm = buffered_map()
    with cm.httpx.track_client(httpx.Client(transport=transport())) as client:
        response = client.get("http://api.test/items")
    assert (response.status_code, response.content, response.headers) == (
        untracked.status_code,
        untracked.content,
        untracked.headers,
    )
    entry = drained_one(cm)
    assert (entry["method"], entry["status_code"], entry["elapsed"]) == ("GET", 200, 0.0)
    assert entry["response_body"] == response.content


def test_an_async_response_built_with_its_content_works_as_untracked():
    async def handler(request):
        return httpx.Response(200, json={"id": 7})

    async def get(client):
        async with client:
            return await client.get("http://api.test/items")

    cm = buffered_map()
    response = asyncio.run(get(cm.httpx.track_client(httpx.AsyncClient(transport=httpx.MockTransport(handler)))))
    assert response.json() == {"id": 7}
    entry = drained_one(cm)
    assert (entry["status_code"], entry["elapsed"], entry["response_body"]) == (200, 0.0, response.content)


def chunks():
    yield b"a="
    yield b"1"


async def async_chunks():
    yield b"a="
    yield b"1"


@pytest.fixture(scope="module")
def server():
    with loopback_server() as url:
        yield url


# Through a real transport a generator body is streamed and spent: httpx cannot read it again
# (StreamConsumed; for an async generator read() cannot run at all). The exchange is recorded
# without its body. A method outside the nine that a map knows is not recorded at all.
@pytest.mark.parametrize(
    ("method", "content", "recorded_body"),
    [("POST", chunks, None), ("POST", async_chunks, None), ("PROPFIND", None, "not recorded")],
    ids=["generator-body", "async-generator-body", "unknown-method"],
)
def test_the_hooks_never_fail_a_request_that_works_untracked(server, method, content, recorded_body):
    is_async = content is async_chunks

    def send(client):
        arguments = {} if content is None else {"content": content()}
        if not is_async:
            with client:
                return client.request(method, f"{server}/items", **arguments)

        async def main():
            async with client:
                return await client.request(method, f"{server}/items", **arguments)

        return asyncio.run(main())

    client_class = httpx.AsyncClient if is_async else httpx.Client
    untracked = send(client_class())
    cm = buffered_map()
    response = send(cm.httpx.track_client(client_class()))
    assert (response.status_code, response.content) == (untracked.status_code, untracked.content)
    if recorded_body == "not recorded":
        assert cm.drain_interactions() == []
    else:
        entry = drained_one(cm)
        assert (entry["method"], entry["body"]) == (method, recorded_body)


def test_an_async_client_gets_an_awaitable_hook():
    cm = buffered_map()
    client = async_client()
    assert cm.httpx.track_client(client) is client
    assert [type(hook).__name__ for hook in client.event_hooks["response"]] == ["AsyncResponseHook"]

    async def main():
        async with client:
            return await client.put("http://api.test/items/1", content=b"x")

    response = asyncio.run(main())
    assert response.status_code == 200
    entry = drained_one(cm)
    assert (entry["method"], entry["url"], entry["body"], entry["status_code"]) == (
        "PUT",
        "http://api.test/items/1",
        b"x",
        200,
    )
    # The hook runs before the body is read: no body and no elapsed time yet.
    assert (entry["elapsed"], entry["response_body"]) == (0.0, None)


def test_an_async_response_read_before_the_hook_has_body_and_elapsed():
    cm = buffered_map()

    async def read_first(response):
        await response.aread()

    client = async_client(event_hooks={"response": [read_first]})
    cm.httpx.track_client(client)

    async def main():
        async with client:
            return await client.get("http://api.test/items")

    response = asyncio.run(main())
    entry = drained_one(cm)
    assert entry["response_body"] == b'{"id": 7}'
    assert entry["elapsed"] == f32(response.elapsed.total_seconds())


def test_async_response_hook_works_on_an_async_client():
    cm = buffered_map()
    hook = cm.httpx.async_response_hook()
    assert type(hook).__name__ == "AsyncResponseHook"
    assert type(cm.httpx.response_hook()).__name__ == "SyncResponseHook"

    async def main():
        async with async_client(event_hooks={"response": [hook]}) as client:
            await client.get("http://api.test/items")

    asyncio.run(main())
    assert len(cm.drain_interactions()) == 1


def test_a_sync_hook_given_by_hand():
    cm = buffered_map()
    with httpx.Client(transport=httpx.MockTransport(handler), event_hooks={"response": [cm.httpx.response_hook()]}) as c:
        c.delete("http://api.test/items/3")
    assert drained_one(cm)["method"] == "DELETE"


def plain_send():
    def send(hook, response, stream):
        hook(response)

    return send


def sharing_send():
    def send(hook, response, stream):
        def shared():  # `stream` is a cell of this frame, not a plain local
            return stream

        hook(response)
        return shared

    return send


@pytest.mark.parametrize("stream", [True, False])
@pytest.mark.parametrize("make_send", [plain_send, sharing_send])
def test_a_hook_reads_the_stream_flag_of_the_calling_send(make_send, stream):
    # The hook learns from the nearest frame named `send` whether its caller streams: a streamed
    # response is left unread (and recorded without its body), another one read.
    cm = buffered_map()
    with sync_client() as client:
        response = client.send(client.build_request("GET", "http://api.test/items"), stream=True)
        make_send()(cm.httpx.response_hook(), response, stream)
        assert response.is_stream_consumed is not stream
        assert response.read() == b'{"id": 7}'
    assert drained_one(cm)["response_body"] == (None if stream else b'{"id": 7}')


def unbound_send():
    def send(hook, response):
        hook(response)
        stream = True  # bound only after the hook has run
        return stream

    return send


def deep_send():
    def send(hook, response, stream):
        # Six frames between: `send` is the seventh frame out from the hook, past where it looks.
        def nested(levels):
            if levels == 0:
                hook(response)
            else:
                nested(levels - 1)

        nested(5)

    return send


@pytest.mark.parametrize(
    ("call", "recorded_body"),
    [
        (lambda hook, response: unbound_send()(hook, response), b'{"id": 7}'),
        (lambda hook, response: deep_send()(hook, response, True), b'{"id": 7}'),
        (lambda hook, response: plain_send()(hook, response, "yes"), b'{"id": 7}'),
    ],
    ids=["unbound", "out-of-reach", "not-a-bool"],
)
def test_a_hook_reads_the_body_when_the_calling_send_tells_nothing(call, recorded_body):
    cm = buffered_map()
    with sync_client() as client:
        response = client.send(client.build_request("GET", "http://api.test/items"), stream=True)
        call(cm.httpx.response_hook(), response)
        assert response.is_stream_consumed
    assert drained_one(cm)["response_body"] == recorded_body


def test_hook_binding():
    hook = buffered_map().httpx.response_hook()
    with pytest.raises(TypeError) as raised:
        hook(response=None, extra=1)
    assert str(raised.value) == "SyncResponseHook.__call__() got an unexpected keyword argument 'extra'"


def test_a_hook_given_a_response_without_request_creates_nothing():
    cm = buffered_map()
    with pytest.raises(AttributeError):
        cm.httpx.async_response_hook()(SimpleNamespace())
    assert cm.drain_interactions() == []


def test_record_with_and_without_response():
    cm = buffered_map()
    request = httpx.Request("PATCH", "http://api.test/items/1", content=b"{}", headers={"X-A": "1"})
    response = httpx.Response(200, content=iter([b"ok"]), request=request)
    response.read()
    response.elapsed = datetime.timedelta(seconds=0.5)
    assert cm.httpx.record(request) is None
    assert cm.httpx.record(request, response, 5) is None
    bare, full = cm.drain_interactions()
    assert (bare["method"], bare["status_code"], bare["headers"]["x-a"]) == ("PATCH", None, "1")
    assert (full["status_code"], full["response_body"], full["elapsed"], full["timestamp"]) == (200, b"ok", 0.5, 5.0)


class DuckRequest:
    def __init__(self, url="http://api.test/items", content=b"", method="GET"):
        self.method = method
        self.url = url
        self.headers = {}
        self.content = content
        self.reads = 0

    def read(self):
        self.reads += 1


@pytest.mark.parametrize(
    ("request_object", "error", "message"),
    [
        (DuckRequest(content="x"), TypeError, "'str' object is not an instance of 'bytes'"),
        (DuckRequest(content=bytearray(b"x")), TypeError, "'bytearray' object is not an instance of 'bytes'"),
        (DuckRequest(url="items"), ValueError, "Invalid URL: relative URL without a base"),
        (DuckRequest(method=b"GET"), TypeError, "'bytes' object is not an instance of 'str'"),
    ],
)
def test_record_failures(request_object, error, message):
    cm = buffered_map()
    with pytest.raises(error) as raised:
        cm.httpx.record(request_object)
    assert str(raised.value) == message
    assert cm.drain_interactions() == []


def test_a_request_is_read_before_its_content_and_none_is_no_body():
    cm = buffered_map()
    request = DuckRequest(content=None)
    cm.httpx.record(request)
    assert request.reads == 1
    assert drained_one(cm)["body"] is None
