"""Interrupts pass straight through every reader.

One table: every reader (the `record` methods, the hooks and the wrapped test-client methods)
against every attribute it reads of the objects it is given. A KeyboardInterrupt raised at that
point reaches the caller unchanged, and nothing is recorded, whether the reader would have
passed over an ordinary exception there or not."""

import collections

import pytest

from capture_support import buffered_map, configure_django


class Probe:
    """Names every point reached ("request.headers", "request.get_data()"; "#2" for a second
    visit) and raises KeyboardInterrupt at the one it sets a trap at."""

    def __init__(self, trap=None):
        self.trap = trap
        self.points = []
        self.visits = collections.Counter()

    def reached(self, point):
        self.visits[point] += 1
        if self.visits[point] > 1:
            point = f"{point}#{self.visits[point]}"
        self.points.append(point)
        if point == self.trap:
            raise KeyboardInterrupt(point)


class Call:
    """A method member: calling it is the point; it returns `result`."""

    def __init__(self, result=None):
        self.result = result


class Obj:
    """An object member, built as a Fake whose points are named after the path to it."""

    def __init__(self, **members):
        self.members = members


class Fake:
    """An object whose listed members are read through the probe; `[key]` members answer
    subscription."""

    def __init__(self, probe, name, members):
        object.__setattr__(self, "_fake", (probe, name, members))

    def __getattribute__(self, attribute):
        probe, name, members = object.__getattribute__(self, "_fake")
        if attribute not in members:
            return object.__getattribute__(self, attribute)
        point = f"{name}.{attribute}"
        value = members[attribute]
        if isinstance(value, Call):

            def method(*args):
                probe.reached(f"{point}()")
                return value.result

            return method
        probe.reached(point)
        return value

    def __getitem__(self, key):
        probe, name, members = object.__getattribute__(self, "_fake")
        probe.reached(f"{name}[{key}]")
        return members[f"[{key}]"]


def build(probe, name, value):
    if isinstance(value, Obj):
        members = {key: build(probe, f"{name}.{key}", member) for key, member in value.members.items()}
        return Fake(probe, name, members)
    if isinstance(value, dict):
        return {key: build(probe, f"{name}[{key}]", member) for key, member in value.items()}
    return value


URL = "http://api.test/items"
HEADERS = Obj(items=Call([("Accept", "text/plain")]))


def werkzeug_request():
    stream = Obj(seekable=Call(True), tell=Call(0), seek=Call(0))
    return Obj(
        method="GET",
        path="/items",
        query_string=b"",
        headers=HEADERS,
        environ={"wsgi.input": stream},
        get_data=Call(b"sent"),
    )


def werkzeug_response(**request):
    return Obj(status_code=200, get_data=Call(b"ok"), headers=HEADERS, **request)


def django_request():
    return Obj(method="GET", path="/items", META=Obj(**{"[QUERY_STRING]": "", "items": Call([])}), body=b"sent")


def django_response(**request):
    return Obj(status_code=200, content=b"ok", headers=HEADERS, **request)


def httpx_request():
    return Obj(method="GET", url=Obj(__str__=Call(URL)), headers=HEADERS, read=Call(b"sent"), content=b"sent")


def httpx_response(**request):
    return Obj(
        status_code=200,
        read=Call(b"ok"),
        is_closed=True,
        elapsed=Obj(total_seconds=Call(0.25)),
        content=b"ok",
        headers=HEADERS,
        **request,
    )


def requests_request():
    return Obj(method="GET", url=URL, headers=HEADERS, body=b"sent")


def requests_response(**request):
    return Obj(status_code=200, elapsed=Obj(total_seconds=Call(0.25)), content=b"ok", headers=HEADERS, **request)


def drive(awaitable):
    """One step of an awaitable that finishes in one step: its result."""
    try:
        awaitable.__await__().__next__()
    except StopIteration as stop:
        return stop.value
    raise AssertionError("the awaitable did not finish")


def werkzeug_client(cm):
    werkzeug_test = pytest.importorskip("werkzeug.test")

    class FakeClient(werkzeug_test.Client):
        def get(self, *args, **kwargs):
            return self.answer

    return cm.flask.track_client(FakeClient(lambda environ, start_response: []))


def django_client(cm, asynchronous):
    pytest.importorskip("django")
    configure_django(__name__)
    from django import test as django_test

    if asynchronous:

        class FakeAsyncClient(django_test.AsyncClient):
            async def get(self, *args, **kwargs):
                return self.answer

        return cm.django.track_client(FakeAsyncClient())

    class FakeClient(django_test.Client):
        def get(self, *args, **kwargs):
            return self.answer

    return cm.django.track_client(FakeClient())


def through_client(make_client, response):
    def call(cm, probe):
        client = make_client(cm)
        client.answer = build(probe, "response", response)
        return client.get("/items")

    return call


def async_httpx_hook(cm):
    httpx = pytest.importorskip("httpx")
    client = cm.httpx.track_client(httpx.AsyncClient())
    return client.event_hooks["response"][-1]


def given(record, request, response):
    """A `record` method given the request and the response."""
    return lambda cm, probe: record(cm)(build(probe, "request", request), build(probe, "response", response))


def hooked(make_hook, response, finish=lambda result: result):
    return lambda cm, probe: finish(make_hook(cm)(build(probe, "response", response)))


def dravelkin(cm, probe):
    entry = Obj(
        request=Obj(url=URL, body=None, headers=HEADERS),
        response=Obj(status_code=200, elapsed=0.25, body=None, headers=HEADERS),
        timestamp=1.5,
    )
    return cm.record_dravelkin_interactions("GET", "/items", [build(probe, "entry", entry)])


WERKZEUG_REQUEST = [
    "request.method",
    "request.path",
    "request.query_string",
    "request.headers",
    "request.headers.items()",
    "request.environ",
    "request.environ[wsgi.input].seekable()",
    "request.environ[wsgi.input].tell()",
    "request.environ[wsgi.input].seek()",
    "request.get_data()",
    "request.environ[wsgi.input].seek()#2",
]
WERKZEUG_RESPONSE = ["response.status_code", "response.get_data()", "response.headers", "response.headers.items()"]
DJANGO_REQUEST = [
    "request.method",
    "request.path",
    "request.META",
    "request.META[QUERY_STRING]",
    "request.META#2",
    "request.META.items()",
    "request.body",
]
DJANGO_RESPONSE = ["response.status_code", "response.content", "response.headers", "response.headers.items()"]
HTTPX_REQUEST = [
    "request.method",
    "request.url",
    "request.url.__str__()",
    "request.headers",
    "request.headers.items()",
    "request.read()",
    "request.content",
]
HTTPX_RESPONSE = [
    "response.status_code",
    "response.read()",
    "response.elapsed",
    "response.elapsed.total_seconds()",
    "response.content",
    "response.headers",
    "response.headers.items()",
]
ASYNC_HTTPX_RESPONSE = [
    "response.status_code",
    "response.is_closed",
    "response.elapsed",
    "response.elapsed.total_seconds()",
    "response.is_closed#2",
    "response.content",
    "response.headers",
    "response.headers.items()",
]
REQUESTS_REQUEST = ["request.method", "request.url", "request.headers", "request.headers.items()", "request.body"]
REQUESTS_RESPONSE = [
    "response.status_code",
    "response.elapsed",
    "response.elapsed.total_seconds()",
    "response.content",
    "response.headers",
    "response.headers.items()",
]


def from_response(points, attribute="request"):
    """A request's points as a hook or wrapper reaches it, through the response's attribute."""
    return [point.replace("request.", f"response.{attribute}.", 1) for point in points]


# reader: (the call, given a map and a probe; the points it reaches, in order)
READERS = {
    "CoverageMap.record": (
        given(lambda cm: cm.record, requests_request(), Obj(status_code=200, elapsed=0.25, body=b"ok", headers=HEADERS)),
        [*REQUESTS_REQUEST, "response.status_code", "response.elapsed", "response.body", "response.headers",
         "response.headers.items()"],
    ),
    "record_dravelkin_interactions": (
        dravelkin,
        ["entry.request", "entry.request.url", "entry.request.body", "entry.request.headers",
         "entry.request.headers.items()", "entry.response", "entry.response.status_code", "entry.response.elapsed",
         "entry.response.body", "entry.response.headers", "entry.response.headers.items()", "entry.timestamp"],
    ),
    "flask.record": (
        given(lambda cm: cm.flask.record, werkzeug_request(), werkzeug_response()),
        WERKZEUG_REQUEST + WERKZEUG_RESPONSE,
    ),
    "flask client": (
        through_client(werkzeug_client, werkzeug_response(request=werkzeug_request(), history=())),
        ["response.request", "response.history", *from_response(WERKZEUG_REQUEST), *WERKZEUG_RESPONSE],
    ),
    "django.record": (
        given(lambda cm: cm.django.record, django_request(), django_response()),
        DJANGO_REQUEST + DJANGO_RESPONSE,
    ),
    "django client": (
        through_client(lambda cm: django_client(cm, False), django_response(wsgi_request=django_request())),
        ["response.wsgi_request", *from_response(DJANGO_REQUEST, "wsgi_request"), *DJANGO_RESPONSE],
    ),
    "django async client": (
        lambda cm, probe: drive(through_client(lambda cm: django_client(cm, True),
                                               django_response(asgi_request=django_request()))(cm, probe)),
        ["response.asgi_request", *from_response(DJANGO_REQUEST, "asgi_request"), *DJANGO_RESPONSE],
    ),
    "httpx.record": (
        given(lambda cm: cm.httpx.record, httpx_request(), httpx_response()),
        HTTPX_REQUEST + HTTPX_RESPONSE,
    ),
    "httpx hook": (
        hooked(lambda cm: cm.httpx.response_hook(), httpx_response(request=httpx_request())),
        ["response.request", *from_response(HTTPX_REQUEST), *HTTPX_RESPONSE],
    ),
    "httpx async hook": (
        hooked(async_httpx_hook, httpx_response(request=httpx_request()), finish=drive),
        ["response.request", *from_response(HTTPX_REQUEST), *ASYNC_HTTPX_RESPONSE],
    ),
    "requests.record": (
        given(lambda cm: cm.requests.record, requests_request(), requests_response()),
        REQUESTS_REQUEST + REQUESTS_RESPONSE,
    ),
    "requests hook": (
        hooked(lambda cm: cm.requests.response_hook(), requests_response(request=requests_request())),
        ["response.request", *from_response(REQUESTS_REQUEST), *REQUESTS_RESPONSE],
    ),
}

CELLS = [(reader, point) for reader, (_, points) in READERS.items() for point in points]


@pytest.mark.parametrize("reader", READERS)
def test_the_table_names_every_point_a_reader_reaches(reader):
    call, points = READERS[reader]
    cm = buffered_map()
    probe = Probe()
    call(cm, probe)
    assert probe.points == points
    assert len(cm.drain_interactions()) == 1


@pytest.mark.parametrize(("reader", "point"), CELLS, ids=[f"{reader}: {point}" for reader, point in CELLS])
def test_an_interrupt_at_any_point_reaches_the_caller_and_records_nothing(reader, point):
    call, _ = READERS[reader]
    cm = buffered_map()
    with pytest.raises(KeyboardInterrupt) as raised:
        call(cm, Probe(trap=point))
    assert raised.value.args == (point,)
    assert cm.drain_interactions() == []
    assert cm.operation_report("GET", "/items")["hits"] == 0

