"""The HTML and generic report entry points: generate_report, save_report, generate_html_report and save_html_report."""

import json
import pathlib
import re
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

# A query parameter, so a hit operation has a parameter section for the suggestions panel.
DOCUMENT = {
    "openapi": "3.0.0",
    "paths": {
        "/items": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "ok"}},
            },
            "delete": {"responses": {"204": {"description": "gone"}}},
        }
    },
}

SUGGESTIONS_PANEL = '<div class="suggestions-section">'
INVALID_FORMAT = "Invalid format: '{}'. Supported formats: html, json, markdown"
# The page shows its time twice (machine and display form), the JSON report once.
STAMP = re.compile(r"\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d+)?Z?")


def exchange(method, url, timestamp=1.0):
    request = SimpleNamespace(method=method, url=url, headers={}, body=None)
    response = SimpleNamespace(status_code=200, elapsed=0.01, body="", headers={})
    return request, response, timestamp


def recorded_map(**options):
    cm = CoverageMap.from_dict(DOCUMENT, **options)
    cm.record(*exchange("GET", "http://api.test/items?limit=5"))
    return cm


def timeless(text):
    return STAMP.sub("T", text)


def get_hits(cm):
    return {(op["method"], op["path"]): op["hits"] for op in cm.build_json_report()["operations"]}[("GET", "/items")]


def was_applied(cm):
    """Whether the one buffered interaction reached the model.

    The drain takes it out of the buffer without tracing it, so the report that follows (which
    applies what is still pending) shows it only if it had been applied before.
    """
    assert len(cm.drain_interactions()) == 1
    return get_hits(cm) == 1


def page_title(page):
    match = re.search(r"<title>(.*?)</title>", page, re.S)
    logotype = re.search(r"href='#vm-mark'/></svg>(.*?)\n", page, re.S)
    assert match and logotype
    # The same title heads the document and the header.
    assert match.group(1) == logotype.group(1)
    return match.group(1)


# Each renders the HTML page through one entry point with the given title arguments.
HTML_ENTRY_POINTS = {
    "generate_html_report": lambda cm, path, **kw: cm.generate_html_report(**kw),
    "generate_report": lambda cm, path, **kw: cm.generate_report(**kw),
    "generate_report_html": lambda cm, path, **kw: cm.generate_report(format="html", **kw),
    "save_html_report": lambda cm, path, **kw: cm.save_html_report(output_file=str(path), **kw) or path.read_text(),
    "save_report": lambda cm, path, **kw: cm.save_report(output_file=str(path), **kw) or path.read_text(),
}


@pytest.mark.parametrize("entry", HTML_ENTRY_POINTS)
@pytest.mark.parametrize(
    ("title", "shown"),
    [
        ({}, "Veldmark Report"),
        ({"title": None}, "Veldmark Report"),
        ({"title": ""}, ""),
        ({"title": 'Q&A <b>"it\'s"</b>\u00a0é'}, "Q&amp;A &lt;b&gt;\"it's\"&lt;/b&gt;&nbsp;é"),
    ],
)
def test_html_title(tmp_path, entry, title, shown):
    page = HTML_ENTRY_POINTS[entry](recorded_map(), tmp_path / "page.html", **title)
    assert page.startswith("<!DOCTYPE html>\n")
    assert page_title(page) == shown


def test_generic_report_matches_the_dedicated_ones():
    cm = recorded_map()
    assert timeless(cm.generate_report()) == timeless(cm.generate_html_report())
    assert timeless(cm.generate_report(format="html", title="T")) == timeless(cm.generate_html_report(title="T"))
    assert cm.generate_report(format="markdown") == cm.generate_markdown_report()
    # The title belongs to the page only.
    assert cm.generate_report(format="markdown", title="T") == cm.generate_markdown_report()
    assert timeless(cm.generate_report(format="json", title="T")) == timeless(cm.generate_json_report())
    operations = json.loads(cm.generate_report(format="json"))["operations"]
    assert {(op["method"], op["hits"]) for op in operations} == {("GET", 1), ("DELETE", 0)}


def reference(cm, format):
    return {
        "html": cm.generate_html_report,
        "json": cm.generate_json_report,
        "markdown": cm.generate_markdown_report,
    }[format]()


@pytest.mark.parametrize(
    ("save", "file_name", "format"),
    [
        (lambda cm: cm.save_report(), "coverage.html", "html"),
        (lambda cm: cm.save_report(output_file=None, format="html"), "coverage.html", "html"),
        (lambda cm: cm.save_report(format="json"), "coverage.json", "json"),
        (lambda cm: cm.save_report(format="markdown"), "coverage.md", "markdown"),
        (lambda cm: cm.save_html_report(), "coverage.html", "html"),
        (lambda cm: cm.save_html_report(output_file=None, title=None), "coverage.html", "html"),
    ],
)
def test_save_to_the_default_file(tmp_path, monkeypatch, save, file_name, format):
    monkeypatch.chdir(tmp_path)
    cm = recorded_map()
    assert save(cm) is None
    assert [path.name for path in tmp_path.iterdir()] == [file_name]
    assert timeless((tmp_path / file_name).read_text(encoding="utf-8")) == timeless(reference(cm, format))


@pytest.mark.parametrize(
    ("save", "format"),
    [
        # The format decides the content, whatever the file is called.
        (lambda cm, path: cm.save_report(output_file=path, format="json"), "json"),
        (lambda cm, path: cm.save_report(output_file=path, format="markdown"), "markdown"),
        (lambda cm, path: cm.save_report(output_file=path), "html"),
        (lambda cm, path: cm.save_html_report(output_file=path), "html"),
    ],
)
def test_save_to_an_explicit_path_truncates(tmp_path, monkeypatch, save, format):
    monkeypatch.chdir(tmp_path)
    target = tmp_path / "sub" / "report.html"
    target.parent.mkdir()
    target.write_text("x" * 200_000)
    cm = recorded_map()
    assert save(cm, str(target)) is None
    assert timeless(target.read_text(encoding="utf-8")) == timeless(reference(cm, format))
    # Nothing lands in the current directory.
    assert [path.name for path in tmp_path.iterdir()] == ["sub"]


@pytest.mark.parametrize("save", [lambda cm, path: cm.save_report(output_file=path), lambda cm, path: cm.save_html_report(output_file=path)])
def test_save_failure(tmp_path, save):
    missing = str(tmp_path / "missing" / "coverage.html")
    cm = recorded_map()
    with pytest.raises(OSError) as raised:
        save(cm, missing)
    assert str(raised.value) == f"Failed to create file {missing}: No such file or directory (os error 2)"


@pytest.mark.parametrize("format", ["HTML", " html", "html ", "", "md", "text", "json\0", "é"])
@pytest.mark.parametrize("call", ["generate_report", "save_report"])
def test_unknown_format(tmp_path, monkeypatch, call, format):
    monkeypatch.chdir(tmp_path)
    cm = recorded_map(buffering=True)
    with pytest.raises(ValueError) as raised:
        getattr(cm, call)(format=format, title="T")
    assert str(raised.value) == INVALID_FORMAT.format(format)
    assert list(tmp_path.iterdir()) == []
    # The format is checked only after the buffered interactions were applied.
    assert was_applied(cm)


def test_save_report_with_unknown_format_keeps_an_existing_file(tmp_path):
    target = tmp_path / "coverage.html"
    target.write_text("before")
    with pytest.raises(ValueError):
        recorded_map().save_report(output_file=str(target), format="xml")
    assert target.read_text() == "before"


@pytest.mark.parametrize(
    "render",
    [
        lambda cm, path: cm.generate_report(),
        lambda cm, path: cm.generate_report(format="json"),
        lambda cm, path: cm.generate_report(format="markdown"),
        lambda cm, path: cm.generate_html_report(),
        lambda cm, path: cm.save_report(output_file=path, format="markdown"),
        lambda cm, path: cm.save_html_report(output_file=path),
    ],
)
def test_pending_interactions_are_applied_before_rendering(tmp_path, render):
    cm = recorded_map(buffering=True)
    render(cm, str(tmp_path / "out"))
    assert was_applied(cm)


def test_buffered_interactions_reach_the_page():
    unhit = CoverageMap.from_dict(DOCUMENT, buffering=True).generate_html_report()
    cm = recorded_map(buffering=True)
    page = cm.generate_html_report()
    assert timeless(page) != timeless(unhit)
    # Applied once: a second page is the same.
    assert timeless(cm.generate_report()) == timeless(page)
    assert timeless(page) == timeless(recorded_map().generate_html_report())


def saved_page(save):
    def render(cm, path):
        assert save(cm, str(path)) is None
        return path.read_text(encoding="utf-8")

    return render


@pytest.mark.parametrize(
    ("render", "shown"),
    [
        (saved_page(lambda cm, path: cm.save_report(output_file=path, show_suggestions=True)), True),
        (saved_page(lambda cm, path: cm.save_report(output_file=path, format="html", title="T", show_suggestions=True)), True),
        (saved_page(lambda cm, path: cm.save_report(output_file=path, show_suggestions=False)), False),
        (saved_page(lambda cm, path: cm.save_report(output_file=path)), False),
        (saved_page(lambda cm, path: cm.save_html_report(output_file=path)), False),
        (lambda cm, path: cm.generate_report(), False),
        (lambda cm, path: cm.generate_html_report(), False),
    ],
)
def test_suggestions_panel_only_on_request(tmp_path, render, shown):
    page = render(recorded_map(), tmp_path / "page.html")
    assert page.startswith("<!DOCTYPE html>\n")
    assert (SUGGESTIONS_PANEL in page) is shown


@pytest.mark.parametrize("format", ["json", "markdown"])
def test_suggestions_flag_changes_only_the_page(tmp_path, format):
    cm = recorded_map()
    cm.save_report(output_file=str(tmp_path / "with"), format=format, show_suggestions=True)
    cm.save_report(output_file=str(tmp_path / "without"), format=format)
    assert timeless((tmp_path / "with").read_text()) == timeless((tmp_path / "without").read_text())


ARGUMENT_CASES = [
    (lambda cm: cm.generate_report("json"), "CoverageMap.generate_report() takes 0 positional arguments but 1 was given"),
    (lambda cm: cm.save_report("x.html"), "CoverageMap.save_report() takes 0 positional arguments but 1 was given"),
    (
        lambda cm: cm.generate_html_report("T"),
        "CoverageMap.generate_html_report() takes 0 positional arguments but 1 was given",
    ),
    (
        lambda cm: cm.save_html_report("x.html", "T"),
        "CoverageMap.save_html_report() takes 0 positional arguments but 2 were given",
    ),
    (lambda cm: cm.generate_report(fmt="json"), "CoverageMap.generate_report() got an unexpected keyword argument 'fmt'"),
    (
        lambda cm: cm.generate_html_report(show_suggestions=True),
        "CoverageMap.generate_html_report() got an unexpected keyword argument 'show_suggestions'",
    ),
    (
        lambda cm: cm.save_html_report(show_suggestions=True),
        "CoverageMap.save_html_report() got an unexpected keyword argument 'show_suggestions'",
    ),
    (
        lambda cm: cm.generate_report(show_suggestions=True),
        "CoverageMap.generate_report() got an unexpected keyword argument 'show_suggestions'",
    ),
    (lambda cm: cm.generate_report(format=None), "argument 'format': 'None' is not an instance of 'str'"),
    (lambda cm: cm.save_report(format=None), "argument 'format': 'None' is not an instance of 'str'"),
    (lambda cm: cm.save_report(format=b"html"), "argument 'format': 'bytes' object is not an instance of 'str'"),
    (lambda cm: cm.save_report(show_suggestions=None), "argument 'show_suggestions': 'None' is not an instance of 'bool'"),
    (lambda cm: cm.save_report(show_suggestions=1), "argument 'show_suggestions': 'int' object is not an instance of 'bool'"),
    (
        lambda cm: cm.save_report(output_file=pathlib.Path("x.html")),
        "argument 'output_file': 'PosixPath' object is not an instance of 'str'",
    ),
    (
        lambda cm: cm.save_html_report(output_file=pathlib.Path("x.html")),
        "argument 'output_file': 'PosixPath' object is not an instance of 'str'",
    ),
    (lambda cm: cm.generate_html_report(title=1), "argument 'title': 'int' object is not an instance of 'str'"),
    (lambda cm: cm.save_html_report(title=b"T"), "argument 'title': 'bytes' object is not an instance of 'str'"),
    # Every argument is converted before the format is looked at.
    (
        lambda cm: cm.save_report(format="xml", show_suggestions=None),
        "argument 'show_suggestions': 'None' is not an instance of 'bool'",
    ),
    (lambda cm: cm.generate_report(format="xml", title=1), "argument 'title': 'int' object is not an instance of 'str'"),
    (lambda cm: CoverageMap.generate_report(object()), "'object' object is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.save_html_report(None), "'None' is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.save_report(cm.requests), "'RequestsPlugin' object is not an instance of 'CoverageMap'"),
]


@pytest.mark.parametrize(("call", "message"), ARGUMENT_CASES)
def test_refused_arguments_apply_and_write_nothing(tmp_path, monkeypatch, call, message):
    monkeypatch.chdir(tmp_path)
    cm = recorded_map(buffering=True)
    with pytest.raises(TypeError) as raised:
        call(cm)
    assert str(raised.value) == message
    assert list(tmp_path.iterdir()) == []
    assert not was_applied(cm)


def test_str_subclasses_are_accepted(tmp_path):
    class Text(str):
        pass

    cm = recorded_map()
    cm.save_report(output_file=Text(tmp_path / "r.md"), format=Text("markdown"))
    assert (tmp_path / "r.md").read_text() == cm.generate_markdown_report()
    assert page_title(cm.generate_report(title=Text("<T>"))) == "&lt;T&gt;"


def test_signatures_are_introspectable():
    import inspect

    cm = recorded_map()
    assert str(inspect.signature(cm.generate_report)) == "(*, format='html', title=None)"
    assert str(inspect.signature(cm.save_report)) == "(*, output_file=None, format='html', title=None, show_suggestions=False)"
    assert str(inspect.signature(cm.generate_html_report)) == "(*, title=None)"
    assert str(inspect.signature(cm.save_html_report)) == "(*, output_file=None, title=None)"


@pytest.mark.parametrize(
    ("failing", "exception"),
    [
        (lambda cm: cm.generate_report(format="xml"), ValueError),
        (lambda cm: cm.save_report(format=None), TypeError),
        (lambda cm: cm.save_html_report(output_file="/nonexistent-dir/x.html"), OSError),
    ],
)
def test_the_borrow_is_released_after_a_failure(failing, exception):
    cm = recorded_map()
    with pytest.raises(exception):
        failing(cm)
    assert cm.get_options() == {"base_path": None, "location": None}
    assert cm.generate_html_report().startswith("<!DOCTYPE html>")


def first_card_number(page):
    return re.search(r'<span class="big">(.*?)<span class="unit">', page).group(1)


@pytest.mark.parametrize(
    ("called", "declared", "shown"),
    [(29, 100, "29.0"), (57, 100, "57.0"), (58, 100, "58.0"), (1, 3, "33.3"), (2, 3, "66.6"), (999, 1000, "99.9")],
)
def test_card_percent_shows_exact_tenths(called, declared, shown):
    paths = {f"/p{i}": {"get": {}} for i in range(declared)}
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": paths})
    for i in range(called):
        cm.record(*exchange("GET", f"http://api.test/p{i}"))
    # The operations card comes first.
    assert first_card_number(cm.generate_html_report()) == shown


@pytest.mark.parametrize("elapsed", [float("nan"), float("inf"), float("-inf"), 1e39])
def test_response_rows_show_a_dash_for_averages_that_are_no_number(elapsed):
    document = {
        "openapi": "3.0.0",
        "paths": {
            "/a": {"get": {"responses": {"200": {"description": "ok"}, "default": {"description": "other"}}}},
            "/b": {"get": {"responses": {"200": {"description": "ok"}}}},
        },
    }
    cm = CoverageMap.from_dict(document)
    for path, status in (("/a", 200), ("/a", 500), ("/b", 418)):
        request = SimpleNamespace(method="GET", url="http://api.test" + path, headers={}, body=None)
        cm.record(request, SimpleNamespace(status_code=status, elapsed=elapsed, body="", headers={}), 1.0)
    page = cm.generate_html_report()
    # Documented, default and undocumented rows alike.
    assert page.count('<span class="hits">1</span><span class="avg">-</span></div>') == 3
    assert "nan" not in page and "inf<" not in page


def test_example_rows_come_in_pointer_order():
    names = [f"p{i:02}" for i in range(24)]
    body = {
        "type": "object",
        "properties": {name: {"type": "integer", "example": i} for i, name in enumerate(names)},
    }
    limit = {"type": "integer", "example": 3, "default": 5}
    document = {
        "openapi": "3.0.0",
        "paths": {
            "/a": {
                "post": {
                    "parameters": [{"name": "limit", "in": "query", "schema": limit}],
                    "requestBody": {"content": {"application/json": {"schema": body}}},
                    "responses": {"200": {"description": "ok"}},
                }
            }
        },
    }
    cm = CoverageMap.from_dict(document)
    request = SimpleNamespace(method="POST", url="http://api.test/a?limit=3", headers={}, body=None)
    cm.record(request, SimpleNamespace(status_code=200, elapsed=0.01, body="", headers={}), 1.0)
    page = cm.generate_html_report()
    rows = re.findall(r'<div class="op-example[^"]*"><span class="dot"></span><span class="value" title="([^"]*)">'
                      r'.*?<span class="source" title="([^"]*)">', page)
    # Body rows sort before "Query" by label; within a parameter "/default" comes before "/example".
    assert rows == [(str(i), f"{name}.example") for i, name in enumerate(names)] + [("5", "limit"), ("3", "limit")]
