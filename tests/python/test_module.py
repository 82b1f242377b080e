"""The module object, its one exported class and the introspection surface of every class."""

import ast
import inspect
import os
import pathlib
import subprocess
import sys
import sysconfig
import types

import pytest

import veldmark_tessaly
from every_class import every_class
from veldmark_tessaly import CoverageMap

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


@pytest.fixture
def coverage():
    return CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})


def test_module_exports_coverage_map_only():
    assert veldmark_tessaly.__all__ == ["CoverageMap"]
    assert veldmark_tessaly.__doc__ == ""
    assert {name for name in vars(veldmark_tessaly) if not name.startswith("_")} == {"CoverageMap"}
    # The one private name: what a pickled response hook is made again by.
    assert {name for name in vars(veldmark_tessaly) if name.startswith("_") and not name.startswith("__")} == {
        "_restore_hook"
    }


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


def lines(*texts):
    return "\n".join(texts)


# What every class publishes, in the order of its dictionary: (class, member, text signature,
# docstring). The member None stands for the class itself; getters have no text signature and an
# empty docstring.
PUBLISHED = [
    (
        "CoverageMap",
        None,
        None,
        lines(
            "Tracks API test coverage against an `OpenAPI` specification.",
            "",
            "The main entry point for `Veldmark`. Load your `OpenAPI` spec, record HTTP",
            "traffic, and generate coverage reports.",
            "",
            "Example:",
            "```python",
            ">>> import veldmark_tessaly",
            ">>> import requests",
            ">>>",
            '>>> coverage = veldmark_tessaly.CoverageMap.from_path("openapi.json")',
            ">>> session = coverage.requests.track_session(requests.Session())",
            '>>> session.get("https://api.example.com/users")',
            '>>> coverage.save_report(output_file="coverage.html")',
            "```",
        ),
    ),
    (
        "CoverageMap",
        "from_dict",
        "($cls, schema, *, base_path=None, location=None, buffering=None)",
        lines(
            "Create a coverage map from a parsed OpenAPI specification.",
            "",
            "Args:",
            "    schema: The OpenAPI specification as a dictionary.",
            "    base_path: Base path prefix for all operations.",
            "    location: Location hint for error messages.",
            "    buffering: Enable interaction buffering (default: auto-detect via env var).",
            "",
            "Returns:",
            "    A new `CoverageMap` instance.",
        ),
    ),
    ("CoverageMap", "from_path", "($cls, path, *, base_path=None, buffering=None)", None),
    (
        "CoverageMap",
        "from_url",
        "($cls, url, *, base_path=None, buffering=None)",
        lines(
            "Create a coverage map from an OpenAPI specification URL.",
            "",
            "Fetches the schema from the given URL and parses it as JSON or YAML.",
            "",
            "Args:",
            "    url: URL to fetch the OpenAPI specification from.",
            "    base_path: Base path prefix for all operations.",
            "    buffering: Enable interaction buffering (default: auto-detect via env var).",
            "",
            "Returns:",
            "    A new `CoverageMap` instance.",
        ),
    ),
    ("CoverageMap", "requests", None, ""),
    ("CoverageMap", "httpx", None, ""),
    ("CoverageMap", "django", None, ""),
    ("CoverageMap", "flask", None, ""),
    ("CoverageMap", "record_error", "($self, method, path, message)", None),
    ("CoverageMap", "record_dravelkin_interactions", "($self, method, path, interactions)", None),
    ("CoverageMap", "record", "($self, request, response, timestamp=None)", None),
    ("CoverageMap", "statistic", "($self)", None),
    ("CoverageMap", "uncovered_keywords", "($self)", "Returns keywords without full coverage."),
    ("CoverageMap", "build_json_report", "($self)", "Returns the full coverage report as a Python dict."),
    (
        "CoverageMap",
        "operation_report",
        "($self, method, path)",
        "Returns the report for a single operation as a Python dict, or None if not found.",
    ),
    (
        "CoverageMap",
        "operation_reports",
        "($self)",
        "Returns per-operation report data for all operations as a Python list.",
    ),
    (
        "CoverageMap",
        "coverage_gaps",
        "($self)",
        lines(
            "Returns all coverage gaps as a flat list of dicts.",
            "",
            "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.",
        ),
    ),
    (
        "CoverageMap",
        "check_thresholds",
        "($self, *, operations=None, parameters=None, keywords=None, examples=None, responses=None, "
        "response_keywords=None)",
        lines(
            "Check per-dimension coverage thresholds.",
            "",
            "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)",
            "are silently skipped. Returns an empty list if all configured thresholds are met.",
            "",
            "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.",
            "",
            "Returns:",
            "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).",
        ),
    ),
    (
        "CoverageMap",
        "generate_text_report",
        "($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)",
        None,
    ),
    (
        "CoverageMap",
        "generate_markdown_report",
        "($self, *, report_url=None, weak_threshold=None, is_pull_request=False, sub_text=None, columns=None)",
        lines(
            "Generate a Markdown coverage report.",
            "",
            "Args:",
            "    `report_url`: Optional URL to link to the full HTML report",
            "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, "
            "default 1.0)",
            "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, "
            "responses, examples",
            "",
            "Returns: Markdown report content as a string",
        ),
    ),
    (
        "CoverageMap",
        "generate_report",
        '($self, *, format="html", title=None)',
        lines(
            "Generate a coverage report.",
            "",
            "Args:",
            '    format: Output format - "html" (default) or "json"',
            "    title: Custom title for HTML reports",
            "",
            "Returns: Report content as a string",
        ),
    ),
    (
        "CoverageMap",
        "save_report",
        '($self, *, output_file=None, format="html", title=None, show_suggestions=False)',
        lines(
            "Save a coverage report to a file.",
            "",
            "Args:",
            "    `output_file`: Output file path. Defaults based on format.",
            '    `format`: Output format - "html" (default) or "json"',
            "    `title`: Custom title for HTML reports",
            "    `show_suggestions`: Show suggestions panel in HTML reports (internal testing)",
        ),
    ),
    ("CoverageMap", "generate_html_report", "($self, *, title=None)", None),
    ("CoverageMap", "generate_json_report", "($self)", None),
    ("CoverageMap", "save_html_report", "($self, *, output_file=None, title=None)", None),
    ("CoverageMap", "save_json_report", "($self, *, output_file=None)", None),
    (
        "CoverageMap",
        "save_markdown_report",
        "($self, *, output_file=None, report_url=None, weak_threshold=None, is_pull_request=False, "
        "sub_text=None, columns=None)",
        None,
    ),
    (
        "CoverageMap",
        "drain_interactions",
        "($self)",
        lines(
            "Drain buffered interactions as a list of plain dicts for xdist transport.",
            "",
            "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),",
            "headers (dict), `status_code` (int | None), elapsed (float | None),",
            "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).",
            "",
            "A non-None path means the interaction was recorded against that operation",
            "explicitly and must be replayed the same way.",
            "",
            "Returns an empty list if buffering was not enabled.",
        ),
    ),
    (
        "CoverageMap",
        "drain_errors",
        "($self)",
        lines(
            "Drain buffered operation errors as a list of dicts with keys: method (str),",
            "path (str), message (str). Empty if buffering was not enabled.",
        ),
    ),
    (
        "CoverageMap",
        "get_options",
        "($self)",
        lines(
            "Return the arguments this map was built with, as a dict with keys `base_path`",
            "and location (both str | None). Empty values if buffering is not enabled.",
            "",
            "Used by xdist workers so the controller can rebuild an equivalent map.",
        ),
    ),
    (
        "CoverageMap",
        "get_schema",
        "($self)",
        lines(
            "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.",
            "",
            "Used by xdist workers to send the schema to the controller process.",
        ),
    ),
    ("FlaskPlugin", None, "(coverage)", ""),
    ("FlaskPlugin", "track_client", "($self, client)", None),
    ("FlaskPlugin", "record", "($self, request, response=None, timestamp=None, elapsed=None)", None),
    ("HttpxPlugin", None, "(coverage)", ""),
    ("HttpxPlugin", "track_client", "($self, client)", None),
    ("HttpxPlugin", "record", "($self, request, response=None, timestamp=None)", None),
    ("HttpxPlugin", "response_hook", "($self)", None),
    ("HttpxPlugin", "async_response_hook", "($self)", None),
    ("DjangoPlugin", None, "(coverage)", ""),
    ("DjangoPlugin", "track_client", "($self, client)", None),
    ("DjangoPlugin", "record", "($self, request, response=None, timestamp=None, elapsed=None)", None),
    ("RequestsPlugin", None, "(coverage)", ""),
    ("RequestsPlugin", "track_session", "($self, session)", None),
    ("RequestsPlugin", "record", "($self, request, response, timestamp=None)", None),
    ("RequestsPlugin", "response_hook", "($self)", None),
    ("MethodWrapper", None, None, "Shared method wrapper for test client integrations (Django, Flask, etc.)"),
    ("MethodWrapper", "__name__", None, ""),
    ("MethodWrapper", "__wrapped__", None, ""),
    (
        "AsyncMethodWrapper",
        None,
        None,
        lines(
            "Async counterpart to `MethodWrapper`. When called, creates the underlying",
            "coroutine and wraps it in `AsyncMethodCallAwaitable`.",
        ),
    ),
    ("AsyncMethodWrapper", "__name__", None, ""),
    ("AsyncMethodWrapper", "__wrapped__", None, ""),
    ("AsyncMethodWrapper", "__code__", None, ""),
    ("AsyncMethodWrapper", "__defaults__", None, ""),
    ("AsyncMethodWrapper", "__kwdefaults__", None, ""),
    ("AsyncMethodWrapper", "__annotations__", None, ""),
    (
        "AsyncMethodCallAwaitable",
        None,
        None,
        lines(
            "Awaitable that delegates to the underlying async Django test client coroutine,",
            "then records coverage when the coroutine completes.",
        ),
    ),
    ("AsyncMethodCallAwaitable", "send", "($self, value)", None),
    ("AsyncMethodCallAwaitable", "throw", "($self, exc)", None),
    ("AsyncMethodCallAwaitable", "close", "($self)", None),
    *[
        row
        for hook in ("SyncResponseHook", "ResponseHook", "AsyncResponseHook")
        for row in [
            (hook, None, "(coverage)", ""),
            (
                hook,
                "__reduce__",
                "($self)",
                lines(
                    "Unpickled in this process while this hook lives, the hook records into the same map;",
                    "anywhere else it records nothing.",
                ),
            ),
            (hook, "__copy__", "($self)", "The hook itself: a hook never changes."),
            (hook, "__deepcopy__", "($self, memo)", "The hook itself: a hook never changes."),
        ]
    ],
    ("AsyncResponseHookAwaitable", None, "(coverage, request, response, result)", ""),
]

# The entries of a class's own table, as its dictionary holds them (slot wrappers aside).
TABLE_ENTRY_TYPES = (types.MethodDescriptorType, types.ClassMethodDescriptorType, types.GetSetDescriptorType)


@pytest.fixture(scope="module")
def classes():
    return every_class()


def table_members(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, TABLE_ENTRY_TYPES)]


def test_published_signatures_docstrings_and_member_order(classes):
    assert sorted(classes) == sorted({row[0] for row in PUBLISHED})
    for class_name, member, signature, doc in PUBLISHED:
        cls = classes[class_name]
        target = cls if member is None else vars(cls)[member]
        where = f"{class_name}.{member}"
        assert getattr(target, "__text_signature__", None) == signature, where
        assert target.__doc__ == doc, where
    for class_name, cls in classes.items():
        expected = [member for name, member, _, _ in PUBLISHED if name == class_name and member is not None]
        assert table_members(cls) == expected, class_name


def test_every_method_has_a_text_signature_and_every_getter_none(classes):
    for class_name, cls in classes.items():
        for name in table_members(cls):
            entry = vars(cls)[name]
            if isinstance(entry, types.GetSetDescriptorType):
                assert entry.__doc__ == "", f"{class_name}.{name}"
                continue
            first = "($cls" if isinstance(entry, types.ClassMethodDescriptorType) else "($self"
            assert entry.__text_signature__.startswith(first), f"{class_name}.{name}"
            inspect.signature(entry)  # the interpreter can read it


def test_signatures_are_introspectable(coverage):
    assert str(inspect.signature(CoverageMap.from_dict)) == "(schema, *, base_path=None, location=None, buffering=None)"
    assert str(inspect.signature(coverage.record_error)) == "(method, path, message)"
    assert str(inspect.signature(coverage.save_json_report)) == "(*, output_file=None)"


def test_keyword_only_parameters_refuse_positions(coverage):
    checked = 0
    for name in table_members(CoverageMap):
        if isinstance(vars(CoverageMap)[name], types.GetSetDescriptorType):
            continue
        entry = getattr(coverage, name)
        parameters = inspect.signature(entry).parameters.values()
        if not any(p.kind is p.KEYWORD_ONLY for p in parameters):
            continue
        positional = [p for p in parameters if p.kind is p.POSITIONAL_OR_KEYWORD]
        required = [p for p in positional if p.default is p.empty]
        given = len(positional) + 1
        takes = str(len(positional))
        if len(required) != len(positional):
            takes = f"from {len(required)} to {len(positional)}"
        verb = "was" if given == 1 else "were"
        with pytest.raises(TypeError) as raised:
            entry(*[object()] * given)
        assert str(raised.value) == (
            f"CoverageMap.{name}() takes {takes} positional arguments but {given} {verb} given"
        ), name
        checked += 1
    assert checked > 0


def stub_path():
    return pathlib.Path(veldmark_tessaly.__file__).with_name("veldmark_tessaly.pyi")


def cleaned(doc):
    return None if doc is None else inspect.cleandoc(doc)


# stubtest compares the stub's classes, signatures and defaults with the module's
# (test_typing.py); what editors show of the stub besides is the docstrings.
def test_the_stub_carries_the_runtime_docstrings(classes):
    module = ast.parse(stub_path().read_text(encoding="utf-8"))
    stub_classes = [node for node in module.body if isinstance(node, ast.ClassDef)]
    assert sorted(node.name for node in stub_classes) == sorted(classes)
    for node in stub_classes:
        cls = classes[node.name]
        assert cleaned(ast.get_docstring(node, clean=False)) == cleaned(cls.__doc__ or None), node.name
        for function in (item for item in node.body if isinstance(item, ast.FunctionDef)):
            entry = vars(cls).get(function.name)
            if isinstance(entry, (types.MethodDescriptorType, types.ClassMethodDescriptorType)):
                stub_doc = cleaned(ast.get_docstring(function, clean=False))
                assert stub_doc == cleaned(entry.__doc__), f"{node.name}.{function.name}"


def test_the_stub_ships_as_a_typed_stub_package_too():
    package = stub_path().with_name("veldmark_tessaly-stubs")
    assert (package / "__init__.pyi").read_bytes() == stub_path().read_bytes()
    assert (package / "py.typed").is_file()


@pytest.mark.parametrize(
    ("getter", "class_name"),
    [("requests", "RequestsPlugin"), ("httpx", "HttpxPlugin"), ("django", "DjangoPlugin"), ("flask", "FlaskPlugin")],
)
def test_plugin_getters(coverage, getter, class_name):
    plugin = getattr(coverage, getter)
    plugin_class = type(plugin)
    assert (plugin_class.__module__, plugin_class.__name__, plugin_class.__qualname__) == ("builtins", class_name, class_name)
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
