"""The dictionary views: statistic, operation_report(s), coverage_gaps, uncovered_keywords and check_thresholds."""

import json
import math
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "views", "version": "1"},
    "paths": {
        "/pets": {
            "get": {"operationId": "listPets", "responses": {"200": {"description": "ok"}}},
            "post": {"responses": {"201": {"description": "created"}}},
            "delete": {"responses": {"204": {"description": "gone"}}},
        },
        "/pets/{id}": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/pets/{name}": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/p": {"put": {}},
    },
}

COVERAGE_KEYS = ["parameters", "keywords", "examples", "responses", "response_keywords"]
# An operation without parameters whose one documented response was never returned.
ONE_RESPONSE_COVERAGE = {
    "parameters": {"covered": 0, "partial": 0, "total": 0, "percent": None},
    "keywords": {"covered": 0, "partial": 0, "total": 0, "percent": None},
    "examples": {"covered": 0, "total": 0, "percent": None},
    "responses": {"covered": 0, "total": 1, "percent": 0.0},
    "response_keywords": {"reached": 0, "violated": 0, "total": 0, "percent": None},
}


def record(cm, method, path, timestamp):
    # No response: the views below count hits against the document's structure, so no response
    # status or body may move a counter behind their backs.
    request = SimpleNamespace(method=method, url=f"http://api.test{path}", headers={}, body=None)
    cm.record(request, None, timestamp)


def hit_map(buffering=None):
    """GET /pets twice, DELETE /pets and POST /pets once: 3 of 6 operations, none of them with parameters.

    The two GET operations under /pets/{...} stay unseen, so each keeps its never-present implicit
    path parameter, and no documented response is ever returned.
    """
    cm = CoverageMap.from_dict(DOCUMENT, buffering=buffering)
    record(cm, "GET", "/pets", 20.0)
    record(cm, "DELETE", "/pets", 10.0)
    record(cm, "POST", "/pets", 20.0)
    record(cm, "GET", "/pets?limit=1", 5.0)
    return cm


# statistic


def test_statistic_of_a_fresh_map():
    # The totals come from the document: the implicit path parameters id and name, each with the one
    # counted keyword /type, and the five documented responses (PUT /p documents none, no operation
    # has a default response).
    assert CoverageMap.from_dict(DOCUMENT).statistic() == {
        "operations": {"seen": 0, "total": 6, "timeline": []},
        "parameters": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 2, "timeline": []},
        "keywords": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 2, "timeline": []},
        "examples": {"seen": 0, "total": 0, "timeline": []},
        "responses": {"seen": 0, "total": 5, "elapsed_total_seconds": 0.0, "timeline": []},
        "response_keywords": {"reached": 0, "violated": 0, "total": 0},
    }


def test_statistic_key_orders_and_types():
    statistic = hit_map().statistic()
    assert list(statistic) == ["operations", "parameters", "keywords", "examples", "responses", "response_keywords"]
    assert list(statistic["operations"]) == ["seen", "total", "timeline"]
    assert list(statistic["parameters"]) == ["positive", "negative", "partial", "full", "total", "timeline"]
    assert list(statistic["keywords"]) == list(statistic["parameters"])
    assert list(statistic["examples"]) == ["seen", "total", "timeline"]
    assert list(statistic["responses"]) == ["seen", "total", "elapsed_total_seconds", "timeline"]
    assert list(statistic["response_keywords"]) == ["reached", "violated", "total"]
    assert type(statistic["responses"]["elapsed_total_seconds"]) is float


def test_statistic_timeline_counts_first_coverage_per_time():
    operations = hit_map().statistic()["operations"]
    assert (operations["seen"], operations["total"]) == (3, 6)
    # An operation counts at its first hit in recording order: GET /pets at 20.0, although a later
    # recording carries 5.0; two operations first hit at 20.0 share one point.
    assert operations["timeline"] == [(10.0, 1), (20.0, 2)]
    assert all(type(point) is tuple and type(point[0]) is float and type(point[1]) is int for point in operations["timeline"])


def test_statistic_folds_equal_times():
    cm = CoverageMap.from_dict(DOCUMENT)
    record(cm, "GET", "/pets", 7.5)
    record(cm, "POST", "/pets", 7.5)
    record(cm, "PUT", "/p", 1.0)
    assert cm.statistic()["operations"]["timeline"] == [(1.0, 1), (7.5, 2)]


# operation_report and operation_reports


def test_operation_report_carries_the_method_as_given():
    cm = hit_map()
    report = cm.operation_report("get", "/pets")
    assert report == {
        "method": "get",
        "path": "/pets",
        "operation_id": "listPets",
        "hits": 2,
        "coverage": ONE_RESPONSE_COVERAGE,
        "responses": [{"status": "200", "hits": 0}],
        "errors": [],
    }
    assert list(report) == ["method", "path", "operation_id", "hits", "coverage", "responses", "errors"]
    assert list(report["coverage"]) == COVERAGE_KEYS
    assert cm.operation_report(path="/pets", method="GeT")["method"] == "GeT"


@pytest.mark.parametrize(
    ("method", "path"),
    [
        ("FETCH", "/pets"),  # not a method name
        ("", "/pets"),
        ("PATCH", "/pets"),  # a method the path item lacks
        ("GET", "/pets/"),  # templates match exactly
        ("GET", "/PETS"),
        ("GET", "/pets/3"),  # a concrete path is not a template
        ("GET", "/missing"),
    ],
)
def test_operation_report_none(method, path):
    assert hit_map().operation_report(method, path) is None


def test_operation_report_keys_by_content():
    cm = hit_map()
    cm.record_error("DELETE", "/pets", "second")
    cm.record_error("DELETE", "/pets", "first")
    deleted = cm.operation_report("DELETE", "/pets")
    assert list(deleted) == ["method", "path", "hits", "coverage", "responses", "errors"]
    assert deleted["errors"] == ["first", "second"]
    # A response never returned has no average time.
    assert deleted["responses"] == [{"status": "204", "hits": 0}]
    shadowed = cm.operation_report("GET", "/pets/{name}")
    assert list(shadowed) == ["method", "path", "hits", "warnings", "coverage", "parameters", "responses", "errors"]
    assert shadowed["warnings"] == [{"type": "shadowed", "by": "/pets/{id}"}]
    assert list(shadowed["warnings"][0]) == ["type", "by"]
    # The template's variable becomes a string path parameter: never present, its one counted keyword
    # (/type, which a string can never violate) listed as a miss without counters.
    assert shadowed["parameters"] == [
        {
            "location": "path",
            "name": "name",
            "hits": 0,
            "coverage": {"covered": 0, "partial": 0, "total": 1, "percent": 0.0},
            "keywords": [{"schema_path": "/type", "state": "miss"}],
        }
    ]
    assert list(shadowed["parameters"][0]) == ["location", "name", "hits", "coverage", "keywords"]
    assert list(shadowed["parameters"][0]["keywords"][0]) == ["schema_path", "state"]
    assert shadowed["coverage"]["parameters"] == {"covered": 0, "partial": 0, "total": 1, "percent": 0.0}
    assert shadowed["coverage"]["keywords"] == {"covered": 0, "partial": 0, "total": 1, "percent": 0.0}


def test_operation_reports_in_model_order_with_upper_case_methods():
    cm = hit_map()
    record(cm, "GET", "/pets/3", 30.0)
    reports = cm.operation_reports()
    assert [(report["method"], report["path"], report["hits"]) for report in reports] == [
        ("PUT", "/p", 0),
        ("DELETE", "/pets", 1),
        ("GET", "/pets", 2),
        ("POST", "/pets", 1),
        ("GET", "/pets/{id}", 1),
        ("GET", "/pets/{name}", 0),
    ]
    # The same dicts as the whole report's operations, and as the single lookups.
    assert reports == cm.build_json_report()["operations"]
    assert reports[2] == cm.operation_report("GET", "/pets")
    assert json.dumps(reports[2]) == json.dumps(cm.operation_report("GET", "/pets"))


def test_reports_of_an_empty_model():
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})
    assert cm.operation_reports() == []
    assert cm.coverage_gaps() == []
    assert cm.uncovered_keywords() == []
    assert cm.operation_report("GET", "/") is None


# coverage_gaps and uncovered_keywords


def test_coverage_gaps_list_every_gap_sorted():
    gaps = hit_map().coverage_gaps()
    # By path, then method name, then kind; an unseen operation also lists its responses and parameters.
    assert gaps == [
        {"kind": "operation_unseen", "method": "PUT", "path": "/p"},
        {"kind": "response_uncovered", "method": "DELETE", "path": "/pets", "status_code": "204"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets", "status_code": "200"},
        {"kind": "response_uncovered", "method": "POST", "path": "/pets", "status_code": "201"},
        {"kind": "operation_unseen", "method": "GET", "path": "/pets/{id}"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets/{id}", "status_code": "200"},
        {"kind": "parameter_uncovered", "method": "GET", "path": "/pets/{id}", "location": "path", "parameter": "id"},
        {"kind": "operation_unseen", "method": "GET", "path": "/pets/{name}"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets/{name}", "status_code": "200"},
        {"kind": "parameter_uncovered", "method": "GET", "path": "/pets/{name}", "location": "path", "parameter": "name"},
    ]
    keys = {
        "operation_unseen": ["kind", "method", "path"],
        "response_uncovered": ["kind", "method", "path", "status_code"],
        "parameter_uncovered": ["kind", "method", "path", "location", "parameter"],
    }
    assert all(list(gap) == keys[gap["kind"]] for gap in gaps)


def test_coverage_gaps_order_paths_then_method_names():
    methods = ["trace", "query", "put", "post", "patch", "options", "head", "get", "delete"]
    document = {"openapi": "3.0.0", "paths": {"/a/b": {"get": {}}, "/a": {m: {} for m in methods}, "/B": {"get": {}}}}
    gaps = CoverageMap.from_dict(document).coverage_gaps()
    assert [(gap["path"], gap["method"]) for gap in gaps] == [("/B", "GET")] + [
        ("/a", name) for name in ["DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "QUERY", "TRACE"]
    ] + [("/a/b", "GET")]


def test_uncovered_keywords_list_the_keywords_of_never_present_parameters():
    uncovered = hit_map().uncovered_keywords()
    # Listed although the parameters never came (coverage_gaps lists only the parameters); /type can
    # only be satisfied, hence Positive.
    assert uncovered == [
        {
            "method": "GET",
            "path": path,
            "location": "path",
            "parameter": name,
            "schema_path": "/type",
            "state": "miss",
            "satisfiability": "Positive",
        }
        for path, name in [("/pets/{id}", "id"), ("/pets/{name}", "name")]
    ]
    assert all(list(entry) == ["method", "path", "location", "parameter", "schema_path", "state", "satisfiability"] for entry in uncovered)


# check_thresholds


@pytest.mark.parametrize(
    ("thresholds", "violations"),
    [
        ({}, []),
        ({"operations": None}, []),
        ({"operations": 50.0}, []),  # 3 of 6 meets 50 exactly: only falling short is a violation
        ({"operations": 50.000001}, [{"dimension": "operations", "actual": 50.0, "minimum": 50.000001}]),
        ({"operations": 100}, [{"dimension": "operations", "actual": 50.0, "minimum": 100.0}]),
        ({"operations": math.nan}, []),
        ({"operations": -math.inf}, []),
        ({"operations": math.inf}, [{"dimension": "operations", "actual": 50.0, "minimum": math.inf}]),
        # Nothing present: no full parameter or keyword of two, no response seen of five; examples and
        # response keywords have nothing to count and are skipped, whatever the minimum.
        (
            {"parameters": 100.0, "keywords": 1e9, "examples": 100.0, "responses": 100.0, "response_keywords": 100.0},
            [
                {"dimension": "parameters", "actual": 0.0, "minimum": 100.0},
                {"dimension": "keywords", "actual": 0.0, "minimum": 1e9},
                {"dimension": "responses", "actual": 0.0, "minimum": 100.0},
            ],
        ),
        ({"parameters": 0.0, "keywords": 0.0, "responses": 0.0}, []),
    ],
)
def test_check_thresholds(thresholds, violations):
    assert hit_map().check_thresholds(**thresholds) == violations


def test_check_thresholds_skips_every_dimension_with_nothing_to_count():
    # Operations without parameters and without documented responses.
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/a": {"get": {}}, "/b": {"get": {}}}})
    record(cm, "GET", "/a", 1.0)
    assert cm.statistic()["parameters"]["total"] == cm.statistic()["responses"]["total"] == 0
    assert cm.check_thresholds(
        operations=100.0, parameters=100.0, keywords=1e9, examples=100.0, responses=100.0, response_keywords=100.0
    ) == [{"dimension": "operations", "actual": 50.0, "minimum": 100.0}]


def test_check_thresholds_values_and_key_order():
    cm = CoverageMap.from_dict(DOCUMENT)
    for method, path in [("GET", "/pets"), ("DELETE", "/pets"), ("POST", "/pets"), ("GET", "/pets/1"), ("PUT", "/p")]:
        record(cm, method, path, 1.0)
    # 5 of 6: the percentage in double precision. Violations follow the dimension order, not the
    # order of the arguments; response keywords have nothing to count.
    violations = cm.check_thresholds(response_keywords=90, responses=90, operations=90)
    assert violations == [
        {"dimension": "operations", "actual": 5 / 6 * 100, "minimum": 90.0},
        {"dimension": "responses", "actual": 0.0, "minimum": 90.0},
    ]
    assert list(violations[0]) == ["dimension", "actual", "minimum"]
    assert type(violations[0]["minimum"]) is float


def test_check_thresholds_on_a_model_without_operations():
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})
    assert cm.check_thresholds(operations=100.0, response_keywords=100.0) == []


class Percent:
    def __float__(self):
        return 60.0


def test_check_thresholds_accepts_anything_convertible_to_float():
    assert hit_map().check_thresholds(operations=Percent()) == [{"dimension": "operations", "actual": 50.0, "minimum": 60.0}]
    assert hit_map().check_thresholds(operations=True) == []


# every view sees buffered interactions


@pytest.mark.parametrize(
    ("view", "expected"),
    [
        (lambda cm: cm.statistic()["operations"]["seen"], 3),
        (lambda cm: cm.operation_report("GET", "/pets")["hits"], 2),
        (lambda cm: sum(report["hits"] for report in cm.operation_reports()), 4),
        (lambda cm: [gap["kind"] for gap in cm.coverage_gaps()].count("operation_unseen"), 3),
        (lambda cm: cm.check_thresholds(operations=60.0)[0]["actual"], 50.0),
    ],
)
def test_views_apply_pending_interactions_once(view, expected):
    cm = hit_map(buffering=True)
    assert view(cm) == expected
    assert view(cm) == expected
    assert len(cm.drain_interactions()) == 4
    assert view(cm) == expected


def test_views_see_traffic_of_a_tracked_flask_client():
    flask = pytest.importorskip("flask")
    app = flask.Flask("views")

    @app.get("/pets")
    def pets():
        return {"pets": []}

    cm = CoverageMap.from_dict(DOCUMENT)
    client = cm.flask.track_client(app.test_client())
    assert client.get("/pets").status_code == 200
    assert client.get("/pets/7").status_code == 404
    assert cm.operation_report("GET", "/pets")["hits"] == 1
    assert cm.operation_report("GET", "/pets/{id}")["hits"] == 1
    assert cm.statistic()["operations"]["seen"] == 2


ARGUMENT_CASES = [
    (lambda cm: cm.statistic(1), TypeError, "CoverageMap.statistic() takes no arguments (1 given)"),
    (lambda cm: cm.coverage_gaps(x=1), TypeError, "CoverageMap.coverage_gaps() takes no keyword arguments"),
    (lambda cm: cm.uncovered_keywords(1), TypeError, "CoverageMap.uncovered_keywords() takes no arguments (1 given)"),
    (lambda cm: cm.operation_reports(1), TypeError, "CoverageMap.operation_reports() takes no arguments (1 given)"),
    (
        lambda cm: cm.operation_report("GET"),
        TypeError,
        "CoverageMap.operation_report() missing 1 required positional argument: 'path'",
    ),
    (
        lambda cm: cm.operation_report(),
        TypeError,
        "CoverageMap.operation_report() missing 2 required positional arguments: 'method' and 'path'",
    ),
    (
        lambda cm: cm.operation_report("GET", "/pets", "x"),
        TypeError,
        "CoverageMap.operation_report() takes 2 positional arguments but 3 were given",
    ),
    (
        lambda cm: cm.operation_report("GET", "/pets", method="GET"),
        TypeError,
        "CoverageMap.operation_report() got multiple values for argument 'method'",
    ),
    (
        lambda cm: cm.operation_report(b"GET", 1),
        TypeError,
        "argument 'method': 'bytes' object is not an instance of 'str'",
    ),
    (lambda cm: cm.operation_report("GET", None), TypeError, "argument 'path': 'None' is not an instance of 'str'"),
    (
        lambda cm: cm.check_thresholds(50.0),
        TypeError,
        "CoverageMap.check_thresholds() takes 0 positional arguments but 1 was given",
    ),
    (
        lambda cm: cm.check_thresholds(operation=50.0),
        TypeError,
        "CoverageMap.check_thresholds() got an unexpected keyword argument 'operation'",
    ),
    (
        lambda cm: cm.check_thresholds(operations=50.0, keywords="80"),
        TypeError,
        "argument 'keywords': must be real number, not str",
    ),
    (
        lambda cm: cm.check_thresholds(response_keywords=[1.0]),
        TypeError,
        "argument 'response_keywords': must be real number, not list",
    ),
    (lambda cm: cm.check_thresholds(operations=10**400), OverflowError, "int too large to convert to float"),
    (lambda cm: CoverageMap.statistic(object()), TypeError, "'object' object is not an instance of 'CoverageMap'"),
    (
        lambda cm: CoverageMap.operation_report(None, "GET", "/pets"),
        TypeError,
        "'None' is not an instance of 'CoverageMap'",
    ),
    (
        lambda cm: CoverageMap.check_thresholds(cm.requests),
        TypeError,
        "'RequestsPlugin' object is not an instance of 'CoverageMap'",
    ),
]


@pytest.mark.parametrize(("call", "exception", "message"), ARGUMENT_CASES)
def test_argument_errors(call, exception, message):
    cm = hit_map(buffering=True)
    with pytest.raises(exception) as raised:
        call(cm)
    assert type(raised.value) is exception
    assert str(raised.value) == message
    # A refused call applies nothing: the buffered interactions are all still pending.
    assert len(cm.drain_interactions()) == 4
    assert cm.statistic()["operations"]["seen"] == 0


def test_a_lone_surrogate_in_a_lookup_fails_to_encode():
    with pytest.raises(UnicodeEncodeError):
        hit_map().operation_report("GET", "/pets\ud800")
