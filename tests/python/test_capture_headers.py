"""A map that does not buffer keeps, of the headers it records, only those its traces can look up
(Content-Type, Cookie and the names of the header parameters, compared as the header map compares
them): every report is the one a buffering map, which keeps every header for transport, gives for
the same traffic."""

import json
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

KELVIN = "\u212a"  # folds to an ASCII "k"

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "headers", "version": "1"},
    "paths": {
        "/items": {
            "post": {
                "parameters": [
                    {"name": "X-Trace", "in": "header", "schema": {"type": "string", "maxLength": 3}},
                    {"name": KELVIN + "ey", "in": "header", "schema": {"type": "integer"}},
                    {"name": "\u00dcnits", "in": "header", "schema": {"type": "integer"}},
                    {"name": "sid", "in": "cookie", "schema": {"type": "integer"}},
                ],
                "requestBody": {
                    "content": {
                        "application/json": {"schema": {"type": "object", "properties": {"n": {"type": "integer"}}}}
                    }
                },
                "responses": {
                    "200": {
                        "description": "ok",
                        "content": {
                            "application/json": {
                                "schema": {"type": "object", "properties": {"id": {"type": "integer"}}}
                            }
                        },
                    }
                },
            }
        }
    },
}

# Each exchange: the request's headers, its body, the response's body. Names in every spelling the
# map folds alike, beside headers no trace reads; values both valid and invalid.
EXCHANGES = [
    ({"x-trace": "abc", "KEY": "7", "COOKIE": "sid=4", "content-TYPE": "application/json", "Accept": "*/*"},
     b'{"n": 1}', b'{"id": 1}'),
    ({"X-TRACE": "abcdef", "key": "seven", "Cookie": "other=1; sid=x", "Content-Type": "application/json",
      "X-Other": "1"}, b'{"n": "one"}', b'{"id": "one"}'),
    ({"x-trace": "a", KELVIN + "EY": "8", "\u00fcnits": "3", "Content-Type": "APPLICATION/JSON"}, b'{"n": 2}',
     b'{"id": 2}'),
    ({"\u00dcNITS": "three", "X-Trace-Other": "abcdef", "Content-Length": "8", "Content-Type": "text/plain"},
     b'{"n": 3}', b"{}"),
]


def ascii_named(headers):
    return {name: value for name, value in headers.items() if name.isascii()}


def record_given(cm, exchanges):
    for index, (headers, body, answer) in enumerate(exchanges):
        request = SimpleNamespace(method="POST", url="http://api.test/items", headers=headers, body=body)
        response = SimpleNamespace(status_code=200, elapsed=0.01, body=answer,
                                   headers={"Content-Type": "application/json", "Server": "test"})
        cm.record(request, response, float(index + 1))


def record_httpx(cm, exchanges):
    httpx = pytest.importorskip("httpx")
    answers = iter(answer for _, _, answer in exchanges)

    def handler(request):
        return httpx.Response(200, content=next(answers), headers={"Content-Type": "application/json"})

    client = cm.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler)))
    for headers, body, _ in exchanges:
        client.post("http://api.test/items", headers=ascii_named(headers), content=body)


def record_flask(cm, exchanges):
    flask = pytest.importorskip("flask")
    app = flask.Flask("headers")
    answers = iter(answer for _, _, answer in exchanges)

    @app.post("/items")
    def items():
        return flask.Response(next(answers), content_type="application/json")

    client = cm.flask.track_client(app.test_client())
    for headers, body, _ in exchanges:
        # The test client sends the cookies of its own jar in place of a Cookie header.
        sent = {name: value for name, value in ascii_named(headers).items() if name.lower() != "cookie"}
        cookies = [pair.split("=", 1) for name, value in headers.items() if name.lower() == "cookie"
                   for pair in value.split("; ")]
        for name, value in cookies:
            client.set_cookie(name, value)
        client.post("/items", headers=sent, data=body)
        for name, _ in cookies:
            client.delete_cookie(name)


def without_times(value):
    """The report less the elapsed times the clients measure, which differ from call to call."""
    if isinstance(value, dict):
        return {key: without_times(item) for key, item in value.items() if key != "avg_elapsed_ms"}
    if isinstance(value, list):
        return [without_times(item) for item in value]
    return value


def coverage_of(cm):
    report = json.loads(cm.generate_json_report())
    return without_times(report["summary"]), without_times(report["operations"])


@pytest.mark.parametrize("record", [record_given, record_httpx, record_flask])
def test_a_map_without_buffering_reports_what_a_buffering_one_does(record):
    kept = CoverageMap.from_dict(DOCUMENT)
    every = CoverageMap.from_dict(DOCUMENT, buffering=True)
    record(kept, EXCHANGES)
    record(every, EXCHANGES)
    assert coverage_of(kept) == coverage_of(every)
    # Not vacuously: each header parameter, the cookie and both bodies were read.
    (operation,) = coverage_of(kept)[1]
    hits = {parameter["name"]: parameter["hits"] for parameter in operation["parameters"] if "name" in parameter}
    ascii_only = record is not record_given  # the clients send no other names
    assert hits == {"X-Trace": 3, KELVIN + "ey": 2 if ascii_only else 3, "\u00dcnits": 0 if ascii_only else 2, "sid": 2}
    assert operation["coverage"]["response_keywords"]["reached"] > 0


def test_a_buffering_map_hands_on_every_header():
    every = CoverageMap.from_dict(DOCUMENT, buffering=True)
    record_given(every, EXCHANGES[:1])
    (drained,) = every.drain_interactions()
    assert drained["headers"] == EXCHANGES[0][0]
    assert drained["response_headers"] == {"Content-Type": "application/json", "Server": "test"}
