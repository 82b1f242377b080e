"""CoverageMap.record with duck-typed objects, and drain_interactions as the way to see the result."""

import datetime
import time
from types import SimpleNamespace

import pytest

from capture_support import INTERACTION_KEYS, INVALID_METHOD, buffered_map, drained_one, f32
from veldmark_tessaly import CoverageMap


def request(**overrides):
    fields = {"method": "POST", "url": "http://api.test/items?x=1", "headers": {"X-Trace": "t1"}, "body": b'{"a":1}'}
    fields.update(overrides)
    return SimpleNamespace(**fields)


def response(**overrides):
    fields = {"status_code": 201, "elapsed": 0.25, "body": '{"id":7}', "headers": {"Content-Type": "application/json"}}
    fields.update(overrides)
    return SimpleNamespace(**fields)


class Pairs:
    """A header collection that is not a dict but offers items()."""

    def __init__(self, *pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


class DictItems:
    """A header collection whose items() is a dict's own items view, as httpx's Headers gives."""

    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return self.pairs.items()


class KeysFirstReversed(dict):
    """A dict whose own iteration is reversed: its items view still gives the pairs as stored."""

    def __iter__(self):
        return reversed(list(super().__iter__()))


class FailingItems:
    """A header collection whose items() itself raises AttributeError."""

    def items(self):
        raise AttributeError("raised inside items()")


class Text(str):
    pass


class Real(float):
    pass


def test_a_full_exchange_is_handed_out_field_by_field():
    cm = buffered_map()
    assert cm.record(request(), response(), 12.5) is None
    entry = drained_one(cm)
    assert list(entry) == INTERACTION_KEYS
    assert entry == {
        "path": None,
        "method": "POST",
        "url": "http://api.test/items?x=1",
        "body": b'{"a":1}',
        "headers": {"X-Trace": "t1"},
        "status_code": 201,
        "elapsed": 0.25,
        "response_body": b'{"id":7}',
        "response_headers": {"Content-Type": "application/json"},
        "timestamp": 12.5,
    }


def test_without_response_the_response_fields_are_empty():
    cm = buffered_map()
    before = time.time()
    cm.record(request(method="patch"), None)
    after = time.time()
    entry = drained_one(cm)
    assert entry["method"] == "PATCH"
    assert (entry["status_code"], entry["elapsed"], entry["response_body"], entry["response_headers"]) == (None, None, None, {})
    assert before - 1 <= entry["timestamp"] <= after + 1


def test_the_url_comes_back_normalised():
    cm = buffered_map()
    cm.record(request(url="HTTP://API.test:80/a/../items"), None)
    assert drained_one(cm)["url"] == "http://api.test/items"


@pytest.mark.parametrize(
    ("body", "recorded"),
    [
        (None, None),
        (b"", b""),
        (bytearray(b"ab"), b"bytearray(b'ab')"),
        ("grüße", "grüße".encode()),
        (Text("t"), b"t"),
        (True, b"true"),
        (False, b"false"),
        ({"a": 1}, b"{'a': 1}"),
        (17, b"17"),
    ],
)
def test_bodies(body, recorded):
    cm = buffered_map()
    cm.record(request(body=body), response(body=body))
    entry = drained_one(cm)
    assert entry["body"] == recorded
    assert entry["response_body"] == recorded


def test_numpy_bool_body_reads_as_a_flag():
    numpy = pytest.importorskip("numpy")
    cm = buffered_map()
    cm.record(request(body=numpy.bool_(True)), None)
    assert drained_one(cm)["body"] == b"true"


@pytest.mark.parametrize(
    ("headers", "recorded"),
    [
        ({}, {}),
        (Pairs(("A", "1"), ("B", "2")), {"A": "1", "B": "2"}),
        # A later equal name replaces the value; the first spelling stays.
        ({"Accept": "a", "ACCEPT": "b"}, {"Accept": "b"}),
        (Pairs(("x", "1"), ("x", "2")), {"x": "2"}),
        # Merged by exact name first, as dict(items) does, then folded: "a" comes after "A"'s last value.
        (Pairs(("A", "1"), ("a", "2"), ("A", "3")), {"A": "2"}),
        # A value the map cannot take is replaced before it is read.
        (Pairs(("A", 1), ("B", "2"), ("A", "3")), {"A": "3", "B": "2"}),
        (DictItems({"A": "1", "a": "2", "B": "3"}), {"A": "2", "B": "3"}),
        (DictItems(KeysFirstReversed({"A": "1", "B": "2", "a": "3"})), {"A": "3", "B": "2"}),
        ({"K": "bad \udcff"}, {"K": "bad \ufffd\ufffd\ufffd"}),
    ],
)
def test_header_maps(headers, recorded):
    cm = buffered_map()
    cm.record(request(headers=headers), None)
    assert drained_one(cm)["headers"] == recorded


@pytest.mark.parametrize(
    ("timestamp", "recorded"),
    [(12.5, 12.5), (17, 17.0), (0, 0.0), (-3.5, -3.5), (None, None)],
)
def test_timestamps(timestamp, recorded):
    cm = buffered_map()
    cm.record(request(), None, timestamp)
    entry = drained_one(cm)
    if recorded is None:
        assert abs(entry["timestamp"] - time.time()) < 60
    else:
        assert entry["timestamp"] == recorded


@pytest.mark.parametrize(("elapsed", "recorded"), [(0.1, 0.10000000149011612), (0.25, 0.25), (2, 2.0), (Real(1.5), 1.5)])
def test_elapsed_is_kept_in_single_precision(elapsed, recorded):
    cm = buffered_map()
    cm.record(request(), response(elapsed=elapsed))
    assert drained_one(cm)["elapsed"] == recorded


@pytest.mark.parametrize("status", [0, 200, 65535, True])
def test_status_codes_in_range(status):
    cm = buffered_map()
    cm.record(request(), response(status_code=status))
    assert drained_one(cm)["status_code"] == int(status)


OUT_OF_RANGE = "out of range integral type conversion attempted"

FAILURES = [
    # (request overrides, response overrides or None, timestamp, exception type, message or None)
    ({"method": "FETCH"}, None, None, ValueError, INVALID_METHOD.format("FETCH")),
    ({"method": 1}, None, None, TypeError, "'int' object is not an instance of 'str'"),
    ({"method": None}, None, None, TypeError, "'None' is not an instance of 'str'"),
    ({"url": "/items"}, None, None, ValueError, "Invalid URL: relative URL without a base"),
    ({"url": "http://[::1/x"}, None, None, ValueError, "Invalid URL: invalid IPv6 address"),
    ({"url": b"http://api.test/"}, None, None, TypeError, "'bytes' object is not an instance of 'str'"),
    ({"headers": [("A", "1")]}, None, None, TypeError, "Expected a dictionary for `headers` attribute"),
    ({"headers": {"A": 1}}, None, None, TypeError, "'int' object is not an instance of 'str'"),
    ({"headers": {Text("A"): "1"}}, None, None, TypeError, "'Text' object is not an instance of 'str'"),
    ({"headers": Pairs(("A", "1", "x"))}, None, None, ValueError, None),
    ({"headers": FailingItems()}, None, None, AttributeError, "raised inside items()"),
    ({"headers": Pairs(("A", "1"), ("B", 2))}, None, None, TypeError, "'int' object is not an instance of 'str'"),
    ({"headers": Pairs(("A", "1"), (Text("B"), "2"))}, None, None, TypeError, "'Text' object is not an instance of 'str'"),
    ({"headers": DictItems({"A": 1})}, None, None, TypeError, "'int' object is not an instance of 'str'"),
    ({"headers": DictItems({"A": "1", Text("B"): "2"})}, None, None, TypeError, "'Text' object is not an instance of 'str'"),
    ({"body": "\ud800"}, None, None, UnicodeEncodeError, None),
    ({}, {"status_code": 65536}, None, OverflowError, OUT_OF_RANGE),
    ({}, {"status_code": -1}, None, OverflowError, OUT_OF_RANGE),
    ({}, {"status_code": 2**80}, None, OverflowError, OUT_OF_RANGE),
    ({}, {"status_code": "200"}, None, TypeError, "'str' object cannot be interpreted as an integer"),
    ({}, {"status_code": 200.0}, None, TypeError, "'float' object cannot be interpreted as an integer"),
    ({}, {"elapsed": datetime.timedelta(seconds=1)}, None, TypeError, None),
    ({}, {"headers": None}, None, TypeError, "Expected a dictionary for `headers` attribute"),
    ({}, None, True, TypeError, "'bool' object is not an instance of 'int'"),
    ({}, None, Real(1.0), TypeError, "'Real' object is not an instance of 'int'"),
    ({}, None, "1", TypeError, "'str' object is not an instance of 'int'"),
    ({}, None, 10**400, OverflowError, None),
]


@pytest.mark.parametrize(("request_fields", "response_fields", "timestamp", "error", "message"), FAILURES)
def test_failures_record_nothing(request_fields, response_fields, timestamp, error, message):
    cm = buffered_map()
    given_response = response(**response_fields) if response_fields is not None else None
    with pytest.raises(error) as raised:
        cm.record(request(**request_fields), given_response, timestamp)
    if message is not None:
        assert str(raised.value) == message
    assert cm.drain_interactions() == []
    # The borrow was released: the map records again.
    cm.record(request(), None)
    assert len(cm.drain_interactions()) == 1


@pytest.mark.parametrize("missing", ["method", "url", "headers", "body"])
def test_a_missing_request_attribute_is_the_attribute_error(missing):
    cm = buffered_map()
    fields = vars(request())
    del fields[missing]
    with pytest.raises(AttributeError):
        cm.record(SimpleNamespace(**fields), None)
    assert cm.drain_interactions() == []


def test_a_missing_response_attribute_is_the_attribute_error():
    cm = buffered_map()
    with pytest.raises(AttributeError):
        cm.record(request(), SimpleNamespace(status_code=200, elapsed=0.1, headers={}))
    assert cm.drain_interactions() == []


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda cm: cm.record(request()), "CoverageMap.record() missing 1 required positional argument: 'response'"),
        (lambda cm: cm.record(), "CoverageMap.record() missing 2 required positional arguments: 'request' and 'response'"),
        (lambda cm: cm.record(1, 2, 3, 4), "CoverageMap.record() takes from 2 to 3 positional arguments but 4 were given"),
        (lambda cm: cm.record(request(), None, stamp=1), "CoverageMap.record() got an unexpected keyword argument 'stamp'"),
        (lambda cm: cm.drain_interactions(1), "CoverageMap.drain_interactions() takes no arguments (1 given)"),
        (lambda cm: CoverageMap.record(object(), request(), None), "'object' object is not an instance of 'CoverageMap'"),
    ],
)
def test_binding(call, message):
    with pytest.raises(TypeError) as raised:
        call(buffered_map())
    assert str(raised.value) == message


def test_keyword_arguments_are_accepted():
    cm = buffered_map()
    cm.record(request=request(), response=None, timestamp=3)
    assert drained_one(cm)["timestamp"] == 3.0


def test_reading_the_objects_runs_under_the_maps_exclusive_borrow():
    cm = buffered_map()
    seen = {}

    class Probing:
        headers = {}
        body = None
        url = "http://api.test/items"

        @property
        def method(self):
            for name, call in [("record_error", lambda: cm.record_error("GET", "/items", "m")),
                               ("drain", cm.drain_interactions),
                               ("options", cm.get_options)]:
                try:
                    call()
                    seen[name] = "ok"
                except RuntimeError as error:
                    seen[name] = str(error)
            return "GET"

    cm.record(Probing(), None)
    assert seen == {"record_error": "Already borrowed", "drain": "Already borrowed", "options": "Already mutably borrowed"}
    assert len(cm.drain_interactions()) == 1


def test_the_cursor_hands_out_every_buffered_interaction_once():
    cm = buffered_map()
    for i in range(3):
        cm.record(request(url=f"http://api.test/items/{i}"), None)
    for i in range(3, 5):
        cm.record(request(url=f"http://api.test/items/{i}"), response())
    drained = cm.drain_interactions()
    assert [entry["url"] for entry in drained] == [f"http://api.test/items/{i}" for i in range(5)]
    assert cm.drain_interactions() == []
    # Buffering stays on after a drain: a new batch starts.
    cm.record(request(), None)
    assert len(cm.drain_interactions()) == 1


def test_without_buffering_nothing_is_kept_for_transport():
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}}, buffering=False)
    cm.record(request(), response())
    assert cm.drain_interactions() == []


def test_text_signatures():
    assert CoverageMap.record.__text_signature__ == "($self, request, response, timestamp=None)"
    assert CoverageMap.drain_interactions.__text_signature__ == "($self)"
    assert CoverageMap.drain_interactions.__doc__.startswith(
        "Drain buffered interactions as a list of plain dicts for xdist transport.\n\n"
        "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),\n"
    )
    assert CoverageMap.drain_interactions.__doc__.endswith("Returns an empty list if buffering was not enabled.")
