"""Copying and pickling the response hooks, which sessions, prepared requests and responses carry.

A copy is the hook itself. An unpickled hook records into the map of the hook that was pickled
while that hook lives in this process, and nothing anywhere else."""

import asyncio
import copy
import gc
import pickle
import subprocess
import sys
import threading

import pytest

import veldmark_tessaly
from capture_support import buffered_map

URL = "http://api.test/items"


def requests_send(hook):
    requests = pytest.importorskip("requests")

    class Answer(requests.adapters.BaseAdapter):
        def send(self, request, **kwargs):
            response = requests.Response()
            response.status_code, response._content, response.request, response.url = 200, b"{}", request, request.url
            return response

        def close(self):
            pass

    session = requests.Session()
    session.mount("http://", Answer())
    session.hooks["response"].append(hook)
    return session.get(URL).status_code


def httpx_send(hook):
    httpx = pytest.importorskip("httpx")
    transport = httpx.MockTransport(lambda request: httpx.Response(200, content=b"{}"))
    with httpx.Client(transport=transport, event_hooks={"response": [hook]}) as client:
        return client.get(URL).status_code


def async_httpx_send(hook):
    httpx = pytest.importorskip("httpx")
    transport = httpx.MockTransport(lambda request: httpx.Response(200, content=b"{}"))

    async def main():
        async with httpx.AsyncClient(transport=transport, event_hooks={"response": [hook]}) as client:
            return (await client.get(URL)).status_code

    return asyncio.run(main())


# kind: (a new hook of that kind on the map, one GET through an untracked client carrying the hook)
KINDS = {
    "ResponseHook": (lambda cm: cm.requests.response_hook(), requests_send),
    "SyncResponseHook": (lambda cm: cm.httpx.response_hook(), httpx_send),
    "AsyncResponseHook": (lambda cm: cm.httpx.async_response_hook(), async_httpx_send),
}


def hits(cm):
    return len(cm.drain_interactions())


@pytest.mark.parametrize("kind", KINDS)
def test_a_copy_is_the_hook_itself(kind):
    make, send = KINDS[kind]
    cm = buffered_map()
    hook = make(cm)
    assert type(hook).__name__ == kind
    assert copy.copy(hook) is hook
    assert copy.deepcopy({"response": [hook]})["response"][0] is hook
    assert send(copy.deepcopy(hook)) == 200
    assert hits(cm) == 1


@pytest.mark.parametrize("kind", KINDS)
def test_an_unpickled_hook_records_into_its_map_while_the_hook_pickled_lives(kind):
    make, send = KINDS[kind]
    cm = buffered_map()
    hook = make(cm)
    data = pickle.dumps(hook)
    assert pickle.dumps(hook) == data  # one token for the hook's life
    restored = pickle.loads(data)
    assert type(restored) is type(hook) and restored is not hook
    assert send(restored) == 200
    assert hits(cm) == 1
    del hook
    gc.collect()
    assert send(restored) == 200  # a hook made again keeps its map
    assert hits(cm) == 1
    assert send(pickle.loads(data)) == 200  # the hook pickled is gone: nothing is recorded
    assert hits(cm) == 0


@pytest.mark.parametrize("kind", KINDS)
def test_a_hook_unpickled_in_another_process_records_nothing(kind):
    make, _ = KINDS[kind]
    data = pickle.dumps(make(buffered_map()))
    # A recording hook would read the response's request; this one reads nothing at all.
    code = """
import pickle, sys
hook = pickle.loads(sys.stdin.buffer.read())
result = hook(object())
if result is not None:  # the asynchronous hook's awaitable
    try:
        result.__await__().__next__()
    except StopIteration as stop:
        result = stop.value
print(type(hook).__name__, result)
"""
    done = subprocess.run([sys.executable, "-c", code], input=data, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().split() == [kind, "None"]


def test_threads_pickling_one_hook_share_its_token():
    cm = buffered_map()
    hook = cm.requests.response_hook()
    barrier = threading.Barrier(8)
    pickled = []

    def pickle_it():
        barrier.wait()
        pickled.extend(pickle.dumps(hook) for _ in range(200))

    threads = [threading.Thread(target=pickle_it) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(set(pickled)) == 1
    assert requests_send(pickle.loads(pickled[0])) == 200
    assert hits(cm) == 1


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        ((3, 0, 0), ValueError, "unknown hook kind 3"),
        (("1", 0, 0), TypeError, "'str' object is not an instance of 'int'"),
        ((1, -1, 0), OverflowError, None),
        ((1, 0), TypeError, "_restore_hook() takes 3 positional arguments (2 given)"),
    ],
)
def test_a_malformed_pickle_fails_plainly(args, error, message):
    with pytest.raises(error) as raised:
        veldmark_tessaly._restore_hook(*args)
    if message is not None:
        assert str(raised.value) == message
