"""What the coverage counts make of real traffic: which values are valid, which keywords can be
covered, and which operation a request is counted on."""

from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap


def openapi(paths, version="3.0.0"):
    return {"openapi": version, "info": {"title": "verdicts", "version": "1"}, "paths": paths}


def query_operation(schema):
    return {"/items": {"get": {"parameters": [{"name": "q", "in": "query", "schema": schema}], "responses": {}}}}


def body_operation(schema):
    return {"/items": {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}}, "responses": {}}}}


def send(coverage, method, url, body=b"", headers=None, timestamp=1000.0):
    request = SimpleNamespace(method=method, url=url, headers=headers or {}, body=body)
    coverage.record(request, None, timestamp)


def send_json(coverage, body, timestamp=1000.0):
    send(coverage, "POST", "http://api.test/items", body, {"Content-Type": "application/json"}, timestamp)


def verdict(coverage):
    """Whether the traced values were judged valid and invalid, over every parameter and body."""
    parameters = coverage.statistic()["parameters"]
    return parameters["positive"], parameters["negative"]


def keyword_counts(coverage, method, path):
    out = {}
    for parameter in coverage.operation_report(method, path)["parameters"]:
        for keyword in parameter.get("keywords", []):
            out[keyword["schema_path"]] = (keyword.get("valid"), keyword.get("invalid"))
    return out


# ---- "example" and "default" are counted, never judged ----

EXAMPLE_CASES = {
    "query value other than the default": (query_operation({"type": "integer", "minimum": 1, "default": 10}), "?q=5", None, (1, 0), (0, 1)),
    "query value equal to the default": (query_operation({"type": "integer", "minimum": 1, "default": 10}), "?q=10", None, (1, 0), (1, 1)),
    "query value breaking the minimum": (query_operation({"type": "integer", "minimum": 1, "default": 10}), "?q=0", None, (0, 1), (0, 1)),
    "query value other than the example": (query_operation({"type": "string", "example": "abc"}), "?q=xyz", None, (1, 0), (0, 1)),
    "body property other than its example": (
        body_operation({"type": "object", "properties": {"name": {"type": "string", "example": "Rex"}}}),
        "",
        b'{"name": "Fido"}',
        (1, 0),
        (0, 1),
    ),
    "body other than the schema's example": (
        body_operation({"type": "object", "required": ["id"], "example": {"id": 1}, "default": {"id": 2}}),
        "",
        b'{"id": 3}',
        (1, 0),
        (0, 2),
    ),
    "body missing a required member": (
        body_operation({"type": "object", "required": ["id"], "example": {"id": 1}}),
        "",
        b"{}",
        (0, 1),
        (0, 1),
    ),
}


@pytest.mark.parametrize(("paths", "query", "body", "expected", "examples"), EXAMPLE_CASES.values(), ids=list(EXAMPLE_CASES))
def test_examples_and_defaults_never_make_a_value_invalid(paths, query, body, expected, examples):
    coverage = CoverageMap.from_dict(openapi(paths))
    if body is None:
        send(coverage, "GET", "http://api.test/items" + query)
    else:
        send_json(coverage, body)
    assert verdict(coverage) == expected
    # The examples dimension still reads them: (seen, total).
    statistic = coverage.statistic()["examples"]
    assert (statistic["seen"], statistic["total"]) == examples


# ---- "nullable" lets null satisfy "type" ----

SWAGGER_NULLABLE_BODY = {
    "swagger": "2.0",
    "info": {"title": "verdicts", "version": "1"},
    "paths": {
        "/items": {
            "post": {
                "consumes": ["application/json"],
                "parameters": [
                    {"name": "b", "in": "body", "schema": {"properties": {"a": {"type": "string", "x-nullable": True}}}}
                ],
                "responses": {},
            }
        }
    },
}

NULLABLE_CASES = {
    "nullable property": (openapi(body_operation({"properties": {"a": {"type": "string", "nullable": True}}})), b'{"a": null}', (1, 0)),
    "nullable root": (openapi(body_operation({"type": "object", "nullable": True})), b"null", (1, 0)),
    "nullable type list": (openapi(body_operation({"type": ["integer", "string"], "nullable": True}), "3.1.0"), b"null", (1, 0)),
    "x-nullable property": (openapi(body_operation({"properties": {"a": {"type": "string", "x-nullable": True}}})), b'{"a": null}', (1, 0)),
    "Swagger 2.0 x-nullable": (SWAGGER_NULLABLE_BODY, b'{"a": null}', (1, 0)),
    "nullable, a value of another type": (openapi(body_operation({"type": "string", "nullable": True})), b"5", (0, 1)),
    "nullable false": (openapi(body_operation({"properties": {"a": {"type": "string", "nullable": False}}})), b'{"a": null}', (0, 1)),
    "no nullable": (openapi(body_operation({"properties": {"a": {"type": "string"}}})), b'{"a": null}', (0, 1)),
    "nullable beside, not inside": (openapi(body_operation({"nullable": True, "properties": {"a": {"type": "string"}}})), b'{"a": null}', (0, 1)),
    "nullable with an enum": (openapi(body_operation({"type": "string", "nullable": True, "enum": ["a"]})), b"null", (0, 1)),
}


@pytest.mark.parametrize(("document", "body", "expected"), NULLABLE_CASES.values(), ids=list(NULLABLE_CASES))
def test_nullable_admits_null_to_its_type(document, body, expected):
    coverage = CoverageMap.from_dict(document)
    send_json(coverage, body)
    assert verdict(coverage) == expected


# ---- a single "oneOf" member is traced as a single "anyOf" member is ----


@pytest.mark.parametrize("combinator", ["anyOf", "oneOf"])
def test_keywords_under_a_single_member_combinator_can_be_covered(combinator):
    coverage = CoverageMap.from_dict(openapi(query_operation({combinator: [{"type": "integer", "minimum": 1}]})))
    for value in ("5", "0", "abc"):
        send(coverage, "GET", "http://api.test/items?q=" + value)
    assert coverage.uncovered_keywords() == []
    report = coverage.operation_report("GET", "/items")["parameters"][0]
    assert report["coverage"] == {"covered": 3, "partial": 0, "total": 3, "percent": 100.0}
    assert verdict(coverage) == (1, 1)


# ---- a Swagger 2.0 file field completes its parameter when it is found ----

FILE_UPLOADS = {
    "multipart": (
        "multipart/form-data; boundary=B",
        b'--B\r\nContent-Disposition: form-data; name="upload"; filename="a.txt"\r\n\r\nhello\r\n--B--\r\n',
    ),
    "form-urlencoded": ("application/x-www-form-urlencoded", b"upload=hello"),
}


@pytest.mark.parametrize(("content_type", "body"), FILE_UPLOADS.values(), ids=list(FILE_UPLOADS))
def test_a_file_field_is_complete_at_the_interaction_that_sent_it(content_type, body):
    document = {
        "swagger": "2.0",
        "info": {"title": "verdicts", "version": "1"},
        "paths": {
            "/upload": {
                "post": {
                    "consumes": ["multipart/form-data", "application/x-www-form-urlencoded"],
                    "parameters": [{"name": "upload", "in": "formData", "type": "file"}],
                    "responses": {},
                }
            }
        },
    }
    coverage = CoverageMap.from_dict(document)
    for timestamp in (1000.0, 2000.0):
        send(coverage, "POST", "http://api.test/upload", body, {"Content-Type": content_type}, timestamp)
    parameters = coverage.statistic()["parameters"]
    assert (parameters["full"], parameters["timeline"]) == (1, [(1000.0, 1)])


# ---- templates of the same shape share their requests by method ----


def with_path_parameters(*names):
    parameters = [{"name": name, "in": "path", "required": True, "schema": {"type": "string"}} for name in names]
    return {"parameters": parameters, "responses": {}}


SAME_SHAPE_PATHS = {
    "/users/{id}": {"get": with_path_parameters("id"), "delete": with_path_parameters("id")},
    "/users/{name}": {"get": with_path_parameters("name"), "put": with_path_parameters("name")},
    "/users/{uid}": {"put": with_path_parameters("uid"), "patch": with_path_parameters("uid")},
    "/teams": {"get": {"responses": {}}},
    "/teams/": {"post": {"responses": {}}},
    # Refused by the router, so matched by the fallback scan; "/v{a}.{b}/x" is registered first.
    "/v{major}.{minor}/x": {"get": with_path_parameters("major", "minor")},
    "/v{a}.{b}/x": {"put": with_path_parameters("a", "b")},
}

SAME_SHAPE_CASES = {
    "routed template declares it": ("GET", "/users/7", ("GET", "/users/{id}")),
    "routed template, only it": ("DELETE", "/users/7", ("DELETE", "/users/{id}")),
    "first later template that declares it": ("PUT", "/users/7", ("PUT", "/users/{name}")),
    "skips a later template without it": ("PATCH", "/users/7", ("PATCH", "/users/{uid}")),
    "no template declares it": ("POST", "/users/7", None),
    "trailing-slash twin": ("POST", "/teams", ("POST", "/teams/")),
    "fallback template declares it": ("PUT", "/v1.2/x", ("PUT", "/v{a}.{b}/x")),
    "later fallback template": ("GET", "/v1.2/x", ("GET", "/v{major}.{minor}/x")),
}


@pytest.mark.parametrize(("method", "path", "expected"), SAME_SHAPE_CASES.values(), ids=list(SAME_SHAPE_CASES))
def test_a_request_goes_to_the_same_shape_template_that_declares_its_method(method, path, expected):
    coverage = CoverageMap.from_dict(openapi(SAME_SHAPE_PATHS))
    send(coverage, method, "http://api.test" + path)
    hit = [report for report in coverage.operation_reports() if report["hits"]]
    assert [(report["method"], report["path"]) for report in hit] == ([expected] if expected else [])
    for report in hit:
        # Its path parameters are read under the template's own names.
        parameters = report.get("parameters", [])
        assert [parameter["hits"] for parameter in parameters] == [1] * len(parameters)
