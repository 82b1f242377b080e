"""record_dravelkin_interactions: the API-testing tool's records of one operation."""

from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

DOCUMENT = {
    "openapi": "3.0.0",
    "paths": {
        "/items": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 10}}],
                "responses": {"200": {"description": "ok"}},
            }
        }
    },
}


def entry(url="http://api.test/items?limit=5", response=None, timestamp=1.5, body=None):
    return SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers={}), response=response, timestamp=timestamp)


def test_hits_are_labelled_tuples_in_order():
    cm = CoverageMap.from_dict(DOCUMENT)
    hits = cm.record_dravelkin_interactions("get", "/items", [entry()])
    assert ("veldmark|schema|GET|/items|query|limit|/type", "valid") in hits
    assert ("veldmark|schema|GET|/items|query|limit|/maximum", "valid") in hits
    assert all(isinstance(h, tuple) and len(h) == 2 for h in hits)
    # A later call reports what that call raised: here the invalid side of "maximum".
    again = cm.record_dravelkin_interactions("GET", "/items", [entry(url="http://api.test/items?limit=50")])
    assert ("veldmark|schema|GET|/items|query|limit|/maximum", "invalid") in again
    assert cm.operation_report("GET", "/items")["hits"] == 2


def test_empty_list_and_unknown_operation_record_nothing():
    cm = CoverageMap.from_dict(DOCUMENT)
    assert cm.record_dravelkin_interactions("GET", "/items", []) == []
    assert cm.record_dravelkin_interactions("GET", "/nowhere", [entry()]) == []
    assert cm.operation_report("GET", "/items")["hits"] == 0


class Url(str):
    pass


@pytest.mark.parametrize(
    ("bad", "message"),
    [
        (entry(url=Url("http://api.test/items")), "TypeError: 'Url' object is not an instance of 'str'"),
        (entry(url="/items"), "ValueError: Invalid request URL: relative URL without a base"),
        (entry(timestamp=True), "TypeError: 'bool' object is not an instance of 'int'"),
        (SimpleNamespace(response=None, timestamp=1.0), "AttributeError: 'types.SimpleNamespace' object has no attribute 'request'"),
    ],
)
def test_a_failing_entry_records_nothing(bad, message):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    with pytest.raises(ValueError) as raised:
        cm.record_dravelkin_interactions("GET", "/items", [entry(), bad])
    assert str(raised.value) == f"Error parsing interaction at index 1: {message}"
    assert cm.drain_interactions() == []
    assert cm.operation_report("GET", "/items")["hits"] == 0


def test_responses_and_buffered_copies():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    response = SimpleNamespace(status_code=200, elapsed=0.25, body=None, headers={})
    cm.record_dravelkin_interactions("GET", "/items", [entry(response=response, timestamp=3)])
    drained = cm.drain_interactions()
    assert [(d["path"], d["method"], d["status_code"], d["timestamp"]) for d in drained] == [("/items", "GET", 200, 3.0)]
    report = cm.operation_report("GET", "/items")
    assert report["hits"] == 1
    assert report["responses"][0]["hits"] == 1


def test_argument_errors():
    cm = CoverageMap.from_dict(DOCUMENT)
    with pytest.raises(TypeError, match="^argument 'interactions': 'tuple' object is not an instance of 'list'$"):
        cm.record_dravelkin_interactions("GET", "/items", ())
    with pytest.raises(TypeError, match="^argument 'method': "):
        cm.record_dravelkin_interactions(1, "/items", [])
    with pytest.raises(ValueError, match="^Invalid HTTP method: FETCH"):
        cm.record_dravelkin_interactions("FETCH", "/items", [])


class WordingInterrupted(Exception):
    def __str__(self):
        raise KeyboardInterrupt("while worded")


class Raising:
    def __init__(self, error):
        self.error = error

    @property
    def request(self):
        raise self.error


@pytest.mark.parametrize(
    ("error", "message"),
    [
        (KeyboardInterrupt("read"), "read"),
        (SystemExit(3), 3),
        # The failure's own wording is interrupted: the interrupt goes on, not the ValueError.
        (WordingInterrupted(), "while worded"),
    ],
    ids=["KeyboardInterrupt", "SystemExit", "interrupted wording"],
)
def test_an_interrupt_passes_through_unwrapped_and_records_nothing(error, message):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    with pytest.raises(BaseException) as raised:
        cm.record_dravelkin_interactions("GET", "/items", [entry(), Raising(error)])
    assert not isinstance(raised.value, Exception)
    assert raised.value.args == (message,)
    assert cm.drain_interactions() == []
    assert cm.operation_report("GET", "/items")["hits"] == 0
