"""The buffered cursor across reports and drains: applied entries are never applied twice, and
entries drained before a report never reach this process's counters."""

from types import SimpleNamespace

from veldmark_tessaly import CoverageMap

DOCUMENT = {"openapi": "3.0.0", "paths": {"/items": {"get": {"responses": {"200": {"description": "ok"}}}}}}


def record(cm, timestamp):
    request = SimpleNamespace(method="GET", url="http://api.test/items", headers={}, body=None)
    response = SimpleNamespace(status_code=200, elapsed=0.01, body=None, headers={})
    cm.record(request, response, timestamp)


def hits(cm):
    return cm.operation_report("GET", "/items")["hits"]


def test_record_three_report_record_two_drain_then_report():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    for t in (1.0, 2.0, 3.0):
        record(cm, t)
    assert hits(cm) == 3  # the report applies the three
    for t in (4.0, 5.0):
        record(cm, t)
    drained = cm.drain_interactions()
    assert [entry["timestamp"] for entry in drained] == [1.0, 2.0, 3.0, 4.0, 5.0]
    # The two drained before any report are gone from this map; the three stay counted once.
    assert hits(cm) == 3
    assert cm.statistic()["responses"]["seen"] == 1
    record(cm, 6.0)
    assert hits(cm) == 4
    assert hits(cm) == 4
