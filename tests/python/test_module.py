"""The module object, its one exported class and the introspection surface of every class."""

import os
import subprocess
import sys
import sysconfig

import pytest

import veldmark_tessaly
from veldmark_tessaly import CoverageMap

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


@pytest.fixture
def coverage():
    return CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})


def test_module_exports_coverage_map_only():
    assert veldmark_tessaly.__all__ == ["CoverageMap"]
    assert veldmark_tessaly.__doc__ == ""
    assert {name for name in vars(veldmark_tessaly) if not name.startswith("__")} == {"CoverageMap"}


def test_coverage_map_is_a_builtins_class_without_constructor():
    assert (CoverageMap.__module__, CoverageMap.__name__, CoverageMap.__qualname__) == (
        "builtins",
        "CoverageMap",
        "CoverageMap",
    )
    with pytest.raises(TypeError):
        CoverageMap()
    assert isinstance(CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}}), CoverageMap)


def test_instances_have_no_dict_or_weakref(coverage):
    with pytest.raises(AttributeError):
        coverage.anything = 1
    with pytest.raises(TypeError):
        import weakref

        weakref.ref(coverage)


def test_class_docstring():
    lines = CoverageMap.__doc__.split("\n")
    assert lines[:6] == [
        "Tracks API test coverage against an `OpenAPI` specification.",
        "",
        "The main entry point for `Veldmark`. Load your `OpenAPI` spec, record HTTP",
        "traffic, and generate coverage reports.",
        "",
        "Example:",
    ]
    assert lines[6] == "```python"
    assert lines[-1] == "```"
    example = lines[7:-1]
    assert all(line == ">>>" or line.startswith(">>> ") for line in example)
    assert ">>> import veldmark_tessaly" in example
    assert any("coverage.requests.track_session(requests.Session())" in line for line in example)
    assert any('save_report(output_file="coverage.html")' in line for line in example)


@pytest.mark.parametrize(
    ("name", "signature"),
    [
        ("from_dict", "($cls, schema, *, base_path=None, location=None, buffering=None)"),
        ("from_path", "($cls, path, *, base_path=None, buffering=None)"),
        ("from_url", "($cls, url, *, base_path=None, buffering=None)"),
        ("record_error", "($self, method, path, message)"),
        ("record_dravelkin_interactions", "($self, method, path, interactions)"),
        ("drain_errors", "($self)"),
        ("get_options", "($self)"),
        ("get_schema", "($self)"),
        ("statistic", "($self)"),
        ("uncovered_keywords", "($self)"),
        ("build_json_report", "($self)"),
        ("operation_report", "($self, method, path)"),
        ("operation_reports", "($self)"),
        ("coverage_gaps", "($self)"),
        (
            "check_thresholds",
            "($self, *, operations=None, parameters=None, keywords=None, examples=None, responses=None, "
            "response_keywords=None)",
        ),
        (
            "generate_text_report",
            "($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)",
        ),
        (
            "generate_markdown_report",
            "($self, *, report_url=None, weak_threshold=None, is_pull_request=False, sub_text=None, columns=None)",
        ),
        ("generate_report", '($self, *, format="html", title=None)'),
        ("save_report", '($self, *, output_file=None, format="html", title=None, show_suggestions=False)'),
        ("generate_html_report", "($self, *, title=None)"),
        ("generate_json_report", "($self)"),
        ("save_html_report", "($self, *, output_file=None, title=None)"),
        ("save_json_report", "($self, *, output_file=None)"),
        (
            "save_markdown_report",
            "($self, *, output_file=None, report_url=None, weak_threshold=None, is_pull_request=False, "
            "sub_text=None, columns=None)",
        ),
    ],
)
def test_method_text_signatures(name, signature):
    assert getattr(CoverageMap, name).__text_signature__ == signature


@pytest.mark.parametrize(
    ("name", "doc"),
    [
        (
            "from_dict",
            "Create a coverage map from a parsed OpenAPI specification.\n\nArgs:\n"
            "    schema: The OpenAPI specification as a dictionary.\n"
            "    base_path: Base path prefix for all operations.\n"
            "    location: Location hint for error messages.\n"
            "    buffering: Enable interaction buffering (default: auto-detect via env var).\n\n"
            "Returns:\n    A new `CoverageMap` instance.",
        ),
        (
            "from_url",
            "Create a coverage map from an OpenAPI specification URL.\n\n"
            "Fetches the schema from the given URL and parses it as JSON or YAML.\n\nArgs:\n"
            "    url: URL to fetch the OpenAPI specification from.\n"
            "    base_path: Base path prefix for all operations.\n"
            "    buffering: Enable interaction buffering (default: auto-detect via env var).\n\n"
            "Returns:\n    A new `CoverageMap` instance.",
        ),
        (
            "drain_errors",
            "Drain buffered operation errors as a list of dicts with keys: method (str),\n"
            "path (str), message (str). Empty if buffering was not enabled.",
        ),
        (
            "get_options",
            "Return the arguments this map was built with, as a dict with keys `base_path`\n"
            "and location (both str | None). Empty values if buffering is not enabled.\n\n"
            "Used by xdist workers so the controller can rebuild an equivalent map.",
        ),
        (
            "get_schema",
            "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n\n"
            "Used by xdist workers to send the schema to the controller process.",
        ),
        ("uncovered_keywords", "Returns keywords without full coverage."),
        ("build_json_report", "Returns the full coverage report as a Python dict."),
        ("operation_report", "Returns the report for a single operation as a Python dict, or None if not found."),
        ("operation_reports", "Returns per-operation report data for all operations as a Python list."),
        (
            "coverage_gaps",
            "Returns all coverage gaps as a flat list of dicts.\n\n"
            "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.",
        ),
        (
            "check_thresholds",
            "Check per-dimension coverage thresholds.\n\n"
            "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
            "are silently skipped. Returns an empty list if all configured thresholds are met.\n\n"
            "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n\n"
            "Returns:\n"
            "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).",
        ),
        (
            "generate_markdown_report",
            "Generate a Markdown coverage report.\n\n"
            "Args:\n"
            "    `report_url`: Optional URL to link to the full HTML report\n"
            "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, default 1.0)\n"
            "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, responses, examples\n\n"
            "Returns: Markdown report content as a string",
        ),
        (
            "generate_report",
            "Generate a coverage report.\n\n"
            "Args:\n"
            '    format: Output format - "html" (default) or "json"\n'
            "    title: Custom title for HTML reports\n\n"
            "Returns: Report content as a string",
        ),
        (
            "save_report",
            "Save a coverage report to a file.\n\n"
            "Args:\n"
            "    `output_file`: Output file path. Defaults based on format.\n"
            '    `format`: Output format - "html" (default) or "json"\n'
            "    `title`: Custom title for HTML reports\n"
            "    `show_suggestions`: Show suggestions panel in HTML reports (internal testing)",
        ),
        # Signature only, no text.
        ("statistic", None),
        ("generate_text_report", None),
        ("generate_html_report", None),
        ("generate_json_report", None),
        ("save_html_report", None),
        ("save_json_report", None),
        ("save_markdown_report", None),
    ],
)
def test_method_docstrings(name, doc):
    assert getattr(CoverageMap, name).__doc__ == doc


def test_signatures_are_introspectable(coverage):
    import inspect

    assert str(inspect.signature(CoverageMap.from_dict)) == "(schema, *, base_path=None, location=None, buffering=None)"
    assert str(inspect.signature(coverage.record_error)) == "(method, path, message)"
    assert str(inspect.signature(coverage.save_json_report)) == "(*, output_file=None)"


def test_method_table_order():
    assert [name for name in vars(CoverageMap) if not name.startswith("__")] == [
        "from_dict",
        "from_path",
        "from_url",
        "requests",
        "httpx",
        "django",
        "flask",
        "record_error",
        "record_dravelkin_interactions",
        "record",
        "statistic",
        "uncovered_keywords",
        "build_json_report",
        "operation_report",
        "operation_reports",
        "coverage_gaps",
        "check_thresholds",
        "generate_text_report",
        "generate_markdown_report",
        "generate_report",
        "save_report",
        "generate_html_report",
        "generate_json_report",
        "save_html_report",
        "save_json_report",
        "save_markdown_report",
        "drain_interactions",
        "drain_errors",
        "get_options",
        "get_schema",
    ]


@pytest.mark.parametrize(
    ("getter", "class_name"),
    [("requests", "RequestsPlugin"), ("httpx", "HttpxPlugin"), ("django", "DjangoPlugin"), ("flask", "FlaskPlugin")],
)
def test_plugin_getters(coverage, getter, class_name):
    assert vars(CoverageMap)[getter].__doc__ == ""
    plugin = getattr(coverage, getter)
    plugin_class = type(plugin)
    assert (plugin_class.__module__, plugin_class.__name__, plugin_class.__qualname__) == ("builtins", class_name, class_name)
    assert plugin_class.__text_signature__ == "(coverage)"
    # A new object on every access, all of one class.
    again = getattr(coverage, getter)
    assert again is not plugin
    assert type(again) is plugin_class
    assert not hasattr(veldmark_tessaly, class_name)


@pytest.mark.skipif(not FREE_THREADED, reason="needs the free-threaded interpreter")
def test_import_keeps_the_gil_disabled():
    env = {key: value for key, value in os.environ.items() if key != "PYTHON_GIL"}
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", "import sys, veldmark_tessaly; print(sys._is_gil_enabled())"],
        capture_output=True,
        text=True,
        env=env,
        check=True,
    )
    assert result.stdout.strip() == "False"
    assert result.stderr == ""


def test_first_use_of_classes_from_many_threads_publishes_one_type():
    # A fresh interpreter, so the plugin classes are created by the racing threads themselves.
    code = """
import threading, veldmark_tessaly
cm = veldmark_tessaly.CoverageMap.from_dict({})
barrier = threading.Barrier(8)
seen = []
def grab():
    barrier.wait()
    seen.append((type(cm.requests), type(cm.httpx), type(cm.django), type(cm.flask)))
threads = [threading.Thread(target=grab) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
assert len(seen) == 8 and len(set(seen)) == 1, seen
print("ok")
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def fresh_module(prepare):
    """Executes the extension module again, on a new module object prepared by `prepare`."""
    import importlib.util

    spec = importlib.util.find_spec("veldmark_tessaly")
    module = importlib.util.module_from_spec(spec)
    prepare(module)
    spec.loader.exec_module(module)
    return module


def test_existing_all_list_is_extended():
    def prepare(module):
        module.__all__ = ["other"]

    module = fresh_module(prepare)
    assert module.__all__ == ["other", "CoverageMap"]
    assert module.CoverageMap is CoverageMap  # one type object per process


def test_all_that_is_not_a_list_fails_the_import():
    def prepare(module):
        module.__all__ = ("other",)

    with pytest.raises(TypeError) as raised:
        fresh_module(prepare)
    assert str(raised.value) == "'tuple' object is not an instance of 'list'"
