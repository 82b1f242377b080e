"""Documents as real API descriptions write them: what a load keeps of a schema with one broken
pattern wherever the schema is written, and the base path of a Swagger document whose version
YAML reads as a number."""

import copy
import json
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

CODE = {"type": "object", "properties": {"code": {"type": "string", "pattern": "["}}}


def openapi_30(schema_at, components):
    """One operation with the schema as a query parameter, a request body and a response body."""
    return {
        "openapi": "3.0.3",
        "paths": {
            "/a": {
                "post": {
                    "parameters": [{"name": "f", "in": "query", "schema": schema_at("f")}],
                    "requestBody": {"content": {"application/json": {"schema": schema_at("body")}}},
                    "responses": {
                        "200": {"description": "ok", "content": {"application/json": {"schema": schema_at("200")}}}
                    },
                }
            }
        },
        "components": components,
    }


def openapi_30_inline():
    return openapi_30(lambda _: copy.deepcopy(CODE), {})


def openapi_30_referenced():
    return openapi_30(lambda _: {"$ref": "#/components/schemas/Q"}, {"schemas": {"Q": CODE}})


def openapi_30_property_referenced():
    """The broken pattern one reference further down, in a component of its own."""
    wrapper = {"type": "object", "properties": {"code": {"$ref": "#/components/schemas/Code"}}}
    return openapi_30(
        lambda _: {"$ref": "#/components/schemas/Q"},
        {"schemas": {"Q": wrapper, "Code": CODE["properties"]["code"]}},
    )


def openapi_30_each_use_its_own_wrapper():
    """Several schemas reach the same component: each keeps it."""
    return openapi_30(
        lambda use: {"description": use, "allOf": [{"$ref": "#/components/schemas/Q"}]},
        {"schemas": {"Q": CODE}},
    )


def openapi_31(schema_at, components):
    document = openapi_30(schema_at, components)
    document["openapi"] = "3.1.0"
    return document


NOT_A_STRING = {"type": "object", "properties": {"code": {"type": "string", "pattern": 5}}}


def unsupported(keywords):
    return [k["schema_path"] for k in keywords if k["state"] == "unsupported" and k["reason"] == "invalid_pattern"]


def report_shape(coverage):
    """What the report lists of the one operation: its parameters and request bodies, each with
    the patterns marked unsupported, and its response bodies. (Keyword totals differ where a
    reference stands between two keywords: the reference is a keyword of its own.)"""
    (operation,) = coverage.build_json_report()["operations"]
    parameters = [
        (p["location"], p.get("name"), p.get("media_type"), len(unsupported(p["keywords"])))
        for p in operation["parameters"]
    ]
    bodies = [(r["status"], b["media_type"]) for r in operation["responses"] for b in r.get("bodies", [])]
    keyword_totals = [p["coverage"]["total"] for p in operation["parameters"]]
    keyword_totals += [b["coverage"]["total"] for r in operation["responses"] for b in r.get("bodies", [])]
    return (parameters, bodies), keyword_totals


def send_body(coverage, body):
    request = SimpleNamespace(
        method="POST",
        url="http://api.test/a",
        headers={"Content-Type": "application/json"},
        body=json.dumps(body).encode(),
    )
    response = SimpleNamespace(
        status_code=200,
        elapsed=0.01,
        body=json.dumps(body).encode(),
        headers={"Content-Type": "application/json"},
    )
    coverage.record(request, response, 1000.0)


# (document with the schema written inline, the same schema behind references)
BROKEN_PATTERN_FORMS = {
    "openapi-3.0-component": (openapi_30_inline, openapi_30_referenced),
    "openapi-3.0-component-of-a-component": (openapi_30_inline, openapi_30_property_referenced),
    "openapi-3.0-each-use-its-own-wrapper": (
        lambda: openapi_30(lambda use: {"description": use, "allOf": [copy.deepcopy(CODE)]}, {}),
        openapi_30_each_use_its_own_wrapper,
    ),
    # 2020-12 refuses only a pattern that is not a string.
    "openapi-3.1-component": (
        lambda: openapi_31(lambda _: copy.deepcopy(NOT_A_STRING), {}),
        lambda: openapi_31(lambda _: {"$ref": "#/components/schemas/Q"}, {"schemas": {"Q": NOT_A_STRING}}),
    ),
}


@pytest.mark.parametrize(("inline", "referenced"), BROKEN_PATTERN_FORMS.values(), ids=list(BROKEN_PATTERN_FORMS))
def test_a_broken_pattern_behind_a_reference_costs_that_pattern_only(inline, referenced):
    maps = [CoverageMap.from_dict(make()) for make in (inline, referenced)]
    (listed, totals), (inline_listed, _) = report_shape(maps[1]), report_shape(maps[0])
    assert listed == inline_listed
    assert listed == ([("query", "f", None, 1), ("body", None, "application/json", 1)], [("200", "application/json")])
    assert all(total > 0 for total in totals)
    # The rest of the schema is checked as ever; the pattern no longer judges anything.
    for coverage in maps:
        send_body(coverage, {"code": "["})
        send_body(coverage, {"code": 5})
    statistics = [coverage.statistic() for coverage in maps]
    assert statistics[1]["parameters"] == statistics[0]["parameters"]
    assert statistics[1]["parameters"]["positive"] > 0 and statistics[1]["parameters"]["negative"] > 0
    for statistic in statistics:
        assert statistic["response_keywords"]["reached"] > 0 and statistic["response_keywords"]["violated"] > 0


def test_the_broken_pattern_is_reported_where_the_component_holds_it(tmp_path):
    path = tmp_path / "api.yaml"
    path.write_text(
        """openapi: 3.0.3
paths:
  /a:
    post:
      parameters: [{name: f, in: query, schema: {$ref: '#/components/schemas/Q'}}]
      requestBody: {content: {application/json: {schema: {$ref: '#/components/schemas/Q'}}}}
      responses: {'200': {description: ok, content: {application/json: {schema: {$ref: '#/components/schemas/Q'}}}}}
components: {schemas: {Q: {type: object, properties: {code: {type: string, pattern: '['}}}}}
"""
    )
    (operation,) = CoverageMap.from_path(path).build_json_report()["operations"]
    assert [unsupported(p["keywords"]) for p in operation["parameters"]] == [
        ["/components/schemas/Q/properties/code/pattern"]
    ] * 2
    assert operation["errors"] == []


# The version as YAML writes it, and the path the operation is registered at.
SWAGGER_VERSIONS = {
    "unquoted": ("2.0", "/api/items"),
    "quoted": ("'2.0'", "/api/items"),
    "integer": ("2", "/api/items"),
    "another-number": ("2.1", "/items"),
    "another-text": ("'2'", "/items"),
}


@pytest.mark.parametrize(("version", "registered"), SWAGGER_VERSIONS.values(), ids=list(SWAGGER_VERSIONS))
def test_swagger_version_written_as_a_number_keeps_the_base_path(tmp_path, version, registered):
    path = tmp_path / "api.yaml"
    path.write_text(
        f"""swagger: {version}
basePath: /api/
paths:
  /items:
    get:
      parameters: [{{name: limit, in: query, type: integer}}]
      responses: {{'200': {{description: ok}}}}
"""
    )
    coverage = CoverageMap.from_path(path)
    coverage.record(SimpleNamespace(method="GET", url="http://h.test/api/items?limit=5", headers={}, body=b""), None)
    (operation,) = coverage.build_json_report()["operations"]
    assert operation["path"] == registered
    assert operation["hits"] == (1 if registered == "/api/items" else 0)
    # Still Swagger 2.0 whatever the version says: the parameter is read by its own "type".
    assert [p["name"] for p in operation["parameters"]] == ["limit"]
