"""AsyncResponseHookAwaitable: what the httpx async hook hands back, driven by hand."""

import asyncio
from types import SimpleNamespace

import pytest

from capture_support import buffered_map, drained_one


class Elapsed:
    def total_seconds(self):
        return 0.5


class Response:
    """An httpx-like response of an async client; read() must never be called on it."""

    def __init__(self, closed=True, status=200):
        self.request = SimpleNamespace(
            method="POST", url="http://api.test/items", headers={"X-A": "1"}, content=b"{}", read=lambda: None
        )
        self.status_code = status
        self.is_closed = closed
        self.elapsed = Elapsed()
        self.content = b"body"
        self.headers = {"Content-Type": "text/plain"}

    def read(self):
        raise AssertionError("an async response is never read synchronously")


def awaitable_class():
    return type(buffered_map().httpx.async_response_hook()(Response()))


def await_it(awaitable):
    async def main():
        return await awaitable

    return asyncio.run(main())


@pytest.mark.parametrize("result", [42, None, (1, 2), (), [3], StopIteration("x")])
def test_awaiting_gives_the_result_whole(result):
    cm = buffered_map()
    response = Response()
    got = await_it(awaitable_class()(cm, response.request, response, result))
    assert got is result
    assert drained_one(cm)["status_code"] == 200


def test_the_hooks_awaitable_evaluates_to_none_and_records_once():
    cm = buffered_map()
    awaitable = cm.httpx.async_response_hook()(Response())
    assert awaitable.__await__() is awaitable
    assert iter(awaitable) is awaitable
    assert cm.drain_interactions() == []  # nothing until it is driven
    with pytest.raises(StopIteration) as stop:
        next(awaitable)
    assert stop.value.value is None
    entry = drained_one(cm)
    assert (entry["method"], entry["body"], entry["headers"], entry["elapsed"], entry["response_body"]) == (
        "POST",
        b"{}",
        {"X-A": "1"},
        0.5,
        b"body",
    )
    # Done: a further step finishes at once and records nothing.
    with pytest.raises(StopIteration) as again:
        next(awaitable)
    assert again.value.value is None
    assert cm.drain_interactions() == []


def test_an_open_response_is_recorded_without_body_and_time():
    cm = buffered_map()
    response = Response(closed=False)
    with pytest.raises(StopIteration):
        next(cm.httpx.async_response_hook()(response))
    entry = drained_one(cm)
    assert (entry["elapsed"], entry["response_body"], entry["status_code"]) == (0.0, None, 200)


@pytest.mark.parametrize(
    ("response", "error", "message"),
    [
        (Response(status=70000), OverflowError, "out of range integral type conversion attempted"),
        (Response(closed=1), TypeError, "'int' object is not an instance of 'bool'"),
    ],
)
def test_a_failed_step_records_nothing_and_is_done(response, error, message):
    cm = buffered_map()
    awaitable = awaitable_class()(cm, response.request, response, 42)
    with pytest.raises(error) as raised:
        next(awaitable)
    assert str(raised.value) == message
    with pytest.raises(StopIteration) as stop:
        next(awaitable)
    assert stop.value.value is None
    assert cm.drain_interactions() == []


def test_the_awaitables_own_borrow_refuses_reentry():
    cm = buffered_map()
    outcomes = {}

    def probe(name, call):
        try:
            call()
            outcomes[name] = "ok"
        except RuntimeError as error:
            outcomes[name] = str(error)

    class ProbingRequest:
        url = "http://api.test/items"
        headers = {}
        content = None

        def read(self):
            pass

        @property
        def method(self):
            probe("next", lambda: next(awaitable))
            probe("await", awaitable.__await__)
            return "GET"

    response = Response()
    awaitable = awaitable_class()(cm, ProbingRequest(), response, 1)
    with pytest.raises(StopIteration):
        next(awaitable)
    assert outcomes == {"next": "Already borrowed", "await": "Already mutably borrowed"}
    assert len(cm.drain_interactions()) == 1


@pytest.mark.parametrize(
    ("args", "message"),
    [
        ((1, 2, 3, 4), "argument 'coverage': 'int' object is not an instance of 'CoverageMap'"),
        ((), "AsyncResponseHookAwaitable.__new__() missing 4 required positional arguments: "
             "'coverage', 'request', 'response', and 'result'"),
    ],
)
def test_construction_errors(args, message):
    with pytest.raises(TypeError) as raised:
        awaitable_class()(*args)
    assert str(raised.value) == message


def test_construction_honours_a_subclass():
    base = awaitable_class()

    class Sub(base):
        pass

    cm = buffered_map()
    response = Response()
    assert type(Sub(cm, response.request, response, 0)) is Sub
    assert base.__text_signature__ == "(coverage, request, response, result)"
