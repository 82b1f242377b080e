"""A user's program, checked by mypy --strict and by pyright (strict) against the installed type
stub, and run. Every `assert_type` states what both checkers must infer. A refused line carries the
ignore comment of each checker that must refuse it, naming the error; an ignore a checker does not
need is an error to it (mypy's warn_unused_ignores, pyright's reportUnnecessaryTypeIgnoreComment).
The refused lines fail at run time too, as the checkers say they would."""

from __future__ import annotations

import asyncio
import pathlib
import tempfile
from collections.abc import Callable
from typing import Any, assert_type

import django.test
import flask
import flask.testing
import httpx
import requests

import veldmark_tessaly
from veldmark_tessaly import CoverageMap

DOCUMENT: dict[str, Any] = {
    "openapi": "3.0.0",
    "info": {"title": "Books", "version": "1"},
    "paths": {"/books": {"get": {"responses": {"200": {"description": "the books"}}}}},
}


# The classes the module does not export are still names for annotations.
def describe(plugin: veldmark_tessaly.FlaskPlugin, hook: veldmark_tessaly.ResponseHook) -> str:
    return f"{plugin!r} {hook!r}"


def build(folder: pathlib.Path) -> CoverageMap:
    coverage = CoverageMap.from_dict(DOCUMENT, base_path="/api", location="books.json")
    assert_type(coverage, CoverageMap)
    document = folder / "openapi.json"
    document.write_text('{"openapi": "3.0.0", "paths": {}}', encoding="utf-8")
    assert_type(CoverageMap.from_path(document, buffering=False), CoverageMap)
    assert_type(CoverageMap.from_path(str(document)), CoverageMap)
    return coverage


def fetch(url: str) -> None:
    """Checked, never called: the program fetches nothing."""
    assert_type(CoverageMap.from_url(url, base_path="/api", buffering=True), CoverageMap)


def track(coverage: CoverageMap) -> None:
    # Tracking hands back the very client, with its own type.
    session = coverage.requests.track_session(requests.Session())
    assert_type(session, requests.Session)
    assert_type(coverage.requests.response_hook(), "veldmark_tessaly.ResponseHook")
    session.hooks["response"].append(coverage.requests.response_hook())

    def answer(request: httpx.Request) -> httpx.Response:
        return httpx.Response(200, json=[])

    with coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(answer))) as client:
        assert_type(client, httpx.Client)
        client.get("http://books.example/api/books")
    async_client = coverage.httpx.track_client(httpx.AsyncClient())
    assert_type(async_client, httpx.AsyncClient)
    asyncio.run(async_client.aclose())
    assert_type(coverage.httpx.response_hook(), "veldmark_tessaly.SyncResponseHook")
    assert_type(coverage.httpx.async_response_hook(), "veldmark_tessaly.AsyncResponseHook")

    app = flask.Flask("books")
    app.add_url_rule("/api/books", "books", lambda: [])
    test_client = coverage.flask.track_client(app.test_client())
    assert_type(test_client, flask.testing.FlaskClient)
    assert test_client.get("/api/books").status_code == 200

    assert_type(coverage.django.track_client(django.test.Client()), django.test.Client)
    assert_type(coverage.django.track_client(django.test.AsyncClient()), django.test.AsyncClient)

    plugin = coverage.flask
    assert_type(plugin, "veldmark_tessaly.FlaskPlugin")
    assert_type(type(plugin)(coverage), "veldmark_tessaly.FlaskPlugin")
    describe(plugin, coverage.requests.response_hook())

    coverage.record_error("GET", "/books", "timed out")
    outcomes = coverage.record_dravelkin_interactions("GET", "/api/books", [])
    assert_type(outcomes, list[tuple[str, str]])


def report(coverage: CoverageMap, folder: pathlib.Path) -> None:
    assert_type(coverage.generate_report(), str)
    for format in ("html", "json", "markdown"):
        assert_type(coverage.generate_report(format=format, title="Books"), str)
        coverage.save_report(output_file=str(folder / f"coverage.{format}"), format=format)
    assert_type(coverage.generate_html_report(title="Books"), str)
    assert_type(coverage.generate_json_report(), str)
    assert_type(coverage.generate_markdown_report(columns=["parameters", "responses"]), str)
    assert_type(coverage.generate_text_report(width=100, show_missing=["parameter"]), str)
    coverage.save_html_report(output_file=str(folder / "page.html"))
    coverage.save_json_report(output_file=str(folder / "report.json"))
    coverage.save_markdown_report(output_file=str(folder / "comment.md"), weak_threshold=0.5)


def views(coverage: CoverageMap) -> None:
    assert_type(coverage.build_json_report(), dict[str, Any])
    assert_type(coverage.statistic(), dict[str, Any])
    found = coverage.operation_report("GET", "/api/books")
    assert_type(found, dict[str, Any] | None)
    assert found is not None and coverage.operation_report("GET", "/nowhere") is None
    assert_type(coverage.operation_reports(), list[dict[str, Any]])
    assert_type(coverage.coverage_gaps(), list[dict[str, Any]])
    assert_type(coverage.uncovered_keywords(), list[dict[str, Any]])
    assert_type(coverage.check_thresholds(operations=100.0), list[dict[str, Any]])
    assert_type(coverage.drain_interactions(), list[dict[str, Any]])
    assert_type(coverage.drain_errors(), list[dict[str, str]])
    assert_type(coverage.get_options(), dict[str, str | None])
    assert_type(coverage.get_schema(), dict[str, Any] | None)


def refused(coverage: CoverageMap) -> None:
    """What the checkers refuse, each failing at run time too."""

    def fails(call: Callable[[], object], error: type[Exception]) -> None:
        try:
            call()
        except error:
            return
        raise AssertionError("ran")

    # A class the module does not export, used at run time: pyright refuses it, mypy has no such check.
    fails(lambda: veldmark_tessaly.HttpxPlugin(coverage), AttributeError)  # pyright: ignore[reportGeneralTypeIssues]
    fails(lambda: CoverageMap(), TypeError)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
    fails(lambda: coverage.generate_report(format="xml"), ValueError)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        coverage = build(pathlib.Path(folder))
        track(coverage)
        report(coverage, pathlib.Path(folder))
        views(coverage)
        refused(coverage)


if __name__ == "__main__":
    main()
