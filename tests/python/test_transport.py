"""record_error and the transport calls of a worker's map: options, stored document, errors."""

import pytest

from veldmark_tessaly import CoverageMap

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/items": {"get": {"responses": {"200": {"description": "ok"}}}}},
}
INVALID_METHOD = "Invalid HTTP method: {}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"


@pytest.fixture(autouse=True)
def no_xdist(monkeypatch):
    monkeypatch.delenv("_VELDMARK_XDIST", raising=False)


def test_without_buffering_nothing_is_handed_out():
    cm = CoverageMap.from_dict(DOCUMENT, base_path="/api", location="spec.json", buffering=False)
    assert cm.record_error("GET", "/items", "boom") is None
    assert cm.drain_errors() == []
    assert cm.get_options() == {"base_path": None, "location": None}
    assert cm.get_schema() is None


def test_errors_drain_in_order_with_upper_case_methods():
    cm = CoverageMap.from_dict(DOCUMENT, base_path="/api/", buffering=True)
    cm.record_error("get", "/items", "first")
    cm.record_error("Patch", "/nowhere", "second")
    cm.record_error("query", "/items", "first")
    drained = cm.drain_errors()
    assert drained == [
        {"method": "GET", "path": "/items", "message": "first"},
        {"method": "PATCH", "path": "/nowhere", "message": "second"},
        {"method": "QUERY", "path": "/items", "message": "first"},
    ]
    assert [list(entry) for entry in drained] == [["method", "path", "message"]] * 3
    assert cm.drain_errors() == []
    cm.record_error("DELETE", "/x", "later")
    assert cm.drain_errors() == [{"method": "DELETE", "path": "/x", "message": "later"}]


@pytest.mark.parametrize("method", ["FOO", "", "GET ", "gét", "CONNECT"])
def test_unknown_method_is_a_value_error(method):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    with pytest.raises(ValueError) as raised:
        cm.record_error(method, "/items", "m")
    assert str(raised.value) == INVALID_METHOD.format(method)
    assert cm.drain_errors() == []


def test_texts_with_lone_surrogates_are_taken_lossily():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record_error("GET", "/it\ud800ems", "bad \udfff text")
    assert cm.drain_errors() == [{"method": "GET", "path": "/it" + "\ufffd" * 3 + "ems", "message": "bad " + "\ufffd" * 3 + " text"}]
    with pytest.raises(ValueError) as raised:
        cm.record_error("GE\ud800T", "/items", "m")
    assert str(raised.value) == INVALID_METHOD.format("GE" + "\ufffd" * 3 + "T")


def test_options_and_schema_are_read_repeatedly_and_unchanged():
    cm = CoverageMap.from_dict(DOCUMENT, base_path="/api/", location="https://example.test/spec", buffering=True)
    for _ in range(2):
        assert cm.get_options() == {"base_path": "/api/", "location": "https://example.test/spec"}
        assert list(cm.get_options()) == ["base_path", "location"]
        schema = cm.get_schema()
        assert schema["paths"]["/items"]["get"]["responses"]["200"] == {"description": "ok"}
        assert schema["info"] == {"title": "t", "version": "1"}
    schema["info"]["title"] = "changed"
    assert cm.get_schema()["info"]["title"] == "t"


def test_failed_calls_leave_no_borrow_behind():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    failing = [
        lambda: cm.record_error("NOPE", "/items", "m"),
        lambda: cm.record_error(1, "/items", "m"),
        lambda: cm.record_error("GET"),
        lambda: cm.get_options(1),
        lambda: CoverageMap.drain_errors(object()),
    ]
    for call in failing:
        with pytest.raises((TypeError, ValueError)):
            call()
        # An exclusive borrow succeeds only when nothing is left borrowed.
        assert cm.drain_errors() == []
