"""The JSON report: generate_json_report, save_json_report and build_json_report."""

import calendar
import json
import pathlib
import re
import subprocess
import sys
import textwrap
import time
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

EMPTY_DOCUMENT = {"openapi": "3.0.0", "paths": {}}

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "reports", "version": "1"},
    "paths": {
        "/items": {
            "get": {"operationId": "listItems", "responses": {"200": {"description": "ok"}}},
            "post": {"responses": {"201": {"description": "created"}}},
        },
        "/items/{id}": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/items/{key}": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/pairs/{a}{b}": {"get": {"responses": {"200": {"description": "ok"}}}},
    },
}

ZERO_SUMMARY = (
    '"summary":{"operations":{"covered":0,"total":0,"percent":null},'
    '"parameters":{"covered":0,"partial":0,"total":0,"percent":null},'
    '"keywords":{"covered":0,"partial":0,"total":0,"percent":null},'
    '"examples":{"covered":0,"total":0,"percent":null},'
    '"responses":{"covered":0,"total":0,"percent":null},'
    '"response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}}'
)

GENERATED_AT = re.compile(r'"generated_at":"([^"]*)"')
TIME_FORMAT = re.compile(r"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{0,8}[1-9]))?Z")

TOP_KEYS = ["$schema", "version", "veldmark_version", "generated_at", "summary", "operations"]
SUMMARY_KEYS = ["operations", "parameters", "keywords", "examples", "responses", "response_keywords"]
COUNTER_KEYS = {
    "operations": ["covered", "total", "percent"],
    "parameters": ["covered", "partial", "total", "percent"],
    "keywords": ["covered", "partial", "total", "percent"],
    "examples": ["covered", "total", "percent"],
    "responses": ["covered", "total", "percent"],
    "response_keywords": ["reached", "violated", "total", "percent"],
}


def exchange(method, url, timestamp=None):
    # No response: these tests count hits, and the summaries below follow from the document and the
    # hits alone.
    request = SimpleNamespace(method=method, url=url, headers={}, body=None)
    return request, None, timestamp


def exercised_map(**options):
    """A map with hits, errors (one holding characters JSON must escape), an operationId and warnings.

    Only the operations without parameters are hit, so every implicit path parameter stays absent.
    """
    cm = CoverageMap.from_dict(DOCUMENT, **options)
    cm.record(*exchange("GET", "http://api.test/items", 10.0))
    cm.record(*exchange("GET", "http://api.test/items?page=2", 11.0))
    cm.record(*exchange("POST", "http://api.test/items", 12.0))
    cm.record_error("GET", "/items", 'quote " backslash \\ tab \t unit \x1f slash / é')
    cm.record_error("GET", "/items", "another")
    return cm


def without_time(report):
    return {key: value for key, value in report.items() if key != "generated_at"}


def hits_of(report):
    return {(op["method"], op["path"]): op["hits"] for op in report["operations"]}


def epoch_seconds(stamp):
    match = TIME_FORMAT.fullmatch(stamp)
    assert match, stamp
    year, month, day, hour, minute, second, fraction = match.groups()
    whole = calendar.timegm((int(year), int(month), int(day), int(hour), int(minute), int(second)))
    return whole + float("0." + (fraction or "0"))


def test_empty_model_text():
    text = CoverageMap.from_dict(EMPTY_DOCUMENT).generate_json_report()
    assert GENERATED_AT.sub('"generated_at":"T"', text) == (
        '{"$schema":"https://veldmark.dev/schemas/coverage-report.v1.json","version":"1.0",'
        '"veldmark_version":"0.23.4","generated_at":"T",' + ZERO_SUMMARY + ',"operations":[]}'
    )


@pytest.mark.parametrize(
    "stamp_of",
    [
        lambda cm: GENERATED_AT.search(cm.generate_json_report()).group(1),
        lambda cm: cm.build_json_report()["generated_at"],
    ],
)
def test_generated_at_is_the_utc_time_of_the_call(stamp_of):
    cm = CoverageMap.from_dict(EMPTY_DOCUMENT)
    before = time.time()
    stamp = stamp_of(cm)
    after = time.time()
    # Whole seconds carry no fraction; a fraction has no trailing zeros and at most nine digits.
    assert before - 0.001 <= epoch_seconds(stamp) <= after + 0.001


def test_build_json_report_equals_the_parsed_text():
    cm = exercised_map(location="specs/api.yaml")
    built = cm.build_json_report()
    parsed = json.loads(cm.generate_json_report())
    assert without_time(built) == without_time(parsed)
    # Same keys in the same order, at every level.
    assert json.dumps(without_time(built)) == json.dumps(without_time(parsed))
    assert list(built) == TOP_KEYS[:3] + ["schema_location"] + TOP_KEYS[3:]
    assert built["schema_location"] == "specs/api.yaml"


def test_report_contents():
    report = exercised_map().build_json_report()
    assert list(report) == TOP_KEYS
    assert (report["$schema"], report["version"], report["veldmark_version"]) == (
        "https://veldmark.dev/schemas/coverage-report.v1.json",
        "1.0",
        "0.23.4",
    )
    summary = report["summary"]
    assert list(summary) == SUMMARY_KEYS
    for name, keys in COUNTER_KEYS.items():
        assert list(summary[name]) == keys
    # Four implicit path parameters (id, key, a and b), each with one counted keyword, all absent;
    # five documented responses, none returned; nothing to count for examples and response keywords.
    assert summary == {
        "operations": {"covered": 2, "total": 5, "percent": 40.0},
        "parameters": {"covered": 0, "partial": 0, "total": 4, "percent": 0.0},
        "keywords": {"covered": 0, "partial": 0, "total": 4, "percent": 0.0},
        "examples": {"covered": 0, "total": 0, "percent": None},
        "responses": {"covered": 0, "total": 5, "percent": 0.0},
        "response_keywords": {"reached": 0, "violated": 0, "total": 0, "percent": None},
    }

    operations = {(op["method"], op["path"]): op for op in report["operations"]}
    assert [(op["method"], op["path"]) for op in report["operations"]] == [
        ("GET", "/items"),
        ("POST", "/items"),
        ("GET", "/items/{id}"),
        ("GET", "/items/{key}"),
        ("GET", "/pairs/{a}{b}"),
    ]
    listed = operations["GET", "/items"]
    assert list(listed) == ["method", "path", "operation_id", "hits", "coverage", "responses", "errors"]
    assert (listed["operation_id"], listed["hits"]) == ("listItems", 2)
    # Errors are sorted.
    assert listed["errors"] == ["another", 'quote " backslash \\ tab \t unit \x1f slash / é']
    assert list(listed["coverage"]) == SUMMARY_KEYS[1:]
    assert list(operations["POST", "/items"]) == ["method", "path", "hits", "coverage", "responses", "errors"]
    assert operations["POST", "/items"]["errors"] == []
    assert operations["GET", "/items/{key}"]["warnings"] == [{"type": "shadowed", "by": "/items/{id}"}]
    pairs = operations["GET", "/pairs/{a}{b}"]
    assert pairs["warnings"] == [{"type": "unroutable", "reason": "multiple_params_in_segment"}]
    assert list(pairs) == ["method", "path", "hits", "warnings", "coverage", "parameters", "responses", "errors"]
    # One implicit parameter per variable of the template, in template order.
    assert [(parameter["location"], parameter["name"]) for parameter in pairs["parameters"]] == [("path", "a"), ("path", "b")]


def test_text_escapes_and_layout():
    text = exercised_map().generate_json_report()
    assert "\n" not in text and ": " not in text and ", " not in text
    assert r'"errors":["another","quote \" backslash \\ tab \t unit \u001f slash / é"]' in text
    assert '"percent":40.0' in text


def test_schema_location_only_with_a_location(tmp_path):
    assert "schema_location" not in CoverageMap.from_dict(EMPTY_DOCUMENT).build_json_report()
    assert CoverageMap.from_dict(EMPTY_DOCUMENT, location="").build_json_report()["schema_location"] == ""
    spec = tmp_path / "api.json"
    spec.write_text(json.dumps(EMPTY_DOCUMENT))
    report = CoverageMap.from_path(str(spec)).build_json_report()
    assert report["schema_location"] == str(spec)
    assert f'"schema_location":{json.dumps(str(spec))}' in CoverageMap.from_path(str(spec)).generate_json_report()


def test_buffered_interactions_are_applied_once():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    cm.record(*exchange("POST", "http://api.test/items", 2.0))
    first = json.loads(cm.generate_json_report())
    assert hits_of(first)["GET", "/items"] == 1
    assert hits_of(first)["POST", "/items"] == 1
    # A second report applies nothing again.
    assert without_time(json.loads(cm.generate_json_report())) == without_time(first)
    assert without_time(cm.build_json_report()) == without_time(first)
    # Applying does not take the interactions out of the buffer.
    assert [entry["method"] for entry in cm.drain_interactions()] == ["GET", "POST"]
    assert without_time(cm.build_json_report()) == without_time(first)
    # Recorded after a report: in the next one.
    cm.record(*exchange("GET", "http://api.test/items", 3.0))
    assert hits_of(cm.build_json_report())["GET", "/items"] == 2


def test_save_uses_the_default_file_in_the_current_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    cm = exercised_map()
    assert cm.save_json_report() is None
    saved = (tmp_path / "coverage.json").read_text(encoding="utf-8")
    assert without_time(json.loads(saved)) == without_time(json.loads(cm.generate_json_report()))
    assert cm.save_json_report(output_file=None) is None
    assert sorted(path.name for path in tmp_path.iterdir()) == ["coverage.json"]


def test_save_to_an_explicit_path_truncates(tmp_path):
    target = tmp_path / "out.json"
    target.write_text("x" * 100_000)
    cm = CoverageMap.from_dict(EMPTY_DOCUMENT)
    cm.save_json_report(output_file=str(target))
    saved = target.read_text(encoding="utf-8")
    assert saved.startswith("{") and saved.endswith("}")
    assert without_time(json.loads(saved)) == without_time(cm.build_json_report())


def test_save_applies_pending_interactions(tmp_path):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    cm.save_json_report(output_file=str(tmp_path / "r.json"))
    assert hits_of(json.loads((tmp_path / "r.json").read_text()))["GET", "/items"] == 1
    assert hits_of(cm.build_json_report())["GET", "/items"] == 1


def test_save_failures(tmp_path):
    cm = CoverageMap.from_dict(EMPTY_DOCUMENT)
    with pytest.raises(OSError) as raised:
        cm.save_json_report(output_file=str(tmp_path))
    assert str(raised.value) == f"Failed to create file {tmp_path}: Is a directory (os error 21)"
    assert type(raised.value) is OSError

    missing = str(tmp_path / "missing" / "report.json")
    with pytest.raises(OSError) as raised:
        cm.save_json_report(output_file=missing)
    assert str(raised.value) == f"Failed to create file {missing}: No such file or directory (os error 2)"

    with pytest.raises(OSError) as raised:
        cm.save_json_report(output_file="a\0b")
    assert str(raised.value) == "Failed to create file a\0b: file name contained an unexpected NUL byte"


def big_map(paths=40):
    """A map whose JSON report is well above 8 KiB."""
    return CoverageMap.from_dict({"openapi": "3.0.0", "paths": {f"/p{i}": {"get": {}} for i in range(paths)}})


@pytest.mark.skipif(not pathlib.Path("/dev/full").exists(), reason="needs /dev/full")
@pytest.mark.parametrize(
    ("cm", "message"),
    [
        # A short text waits in the buffer, so the failure shows when it is flushed.
        (lambda: CoverageMap.from_dict(EMPTY_DOCUMENT), "Failed to flush data to file /dev/full: "),
        (lambda: big_map(), "Failed to write to file /dev/full: "),
    ],
)
def test_write_failures(cm, message):
    coverage = cm()
    assert (len(coverage.generate_json_report()) >= 8192) == message.startswith("Failed to write")
    with pytest.raises(OSError) as raised:
        coverage.save_json_report(output_file="/dev/full")
    assert str(raised.value) == message + "No space left on device (os error 28)"


# Runs in a child process: a file-size limit fails the write or the flush after the first bytes,
# which leave generated_at in the file, so the length of the text that was written is known.
BOUNDARY_SCRIPT = textwrap.dedent(
    """
    import json, re, resource, signal, sys
    from veldmark_tessaly import CoverageMap
    target, out = sys.argv[1], []
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    base = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/p": {"get": {}}}}).generate_json_report()
    stamp = re.search(r'"generated_at":"([^"]*)"', base).group(1)
    fixed = len(base) - len(stamp)
    resource.setrlimit(resource.RLIMIT_FSIZE, (400, resource.RLIM_INFINITY))
    for attempt in range(60):
        for wanted in (8191, 8192):
            cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/p": {"get": {}}}})
            # An error message adds its own length plus two quotes; the stamp has up to 30 chars.
            cm.record_error("GET", "/p", "m" * (wanted - fixed - 30 - 2))
            try:
                cm.save_json_report(output_file=target)
                out.append(["saved", 0])
                continue
            except OSError as error:
                message = str(error)
            head = open(target, encoding="utf-8").read()
            written = re.search(r'"generated_at":"([^"]*)"', head).group(1)
            out.append([message, fixed + len(written) + (wanted - fixed - 30 - 2) + 2])
    print(json.dumps(out))
    """
)


def test_texts_of_8192_bytes_and_more_are_written_directly(tmp_path):
    target = str(tmp_path / "limited.json")
    result = subprocess.run(
        [sys.executable, "-c", BOUNDARY_SCRIPT, target], capture_output=True, text=True, timeout=120, check=True
    )
    outcomes = json.loads(result.stdout)
    lengths = set()
    for message, length in outcomes:
        prefix = "Failed to write to file " if length >= 8192 else "Failed to flush data to file "
        assert message == prefix + target + ": File too large (os error 27)", (length, message)
        lengths.add(length)
    # The boundary itself was met on both sides.
    assert {8191, 8192} <= lengths, sorted(lengths)


ARGUMENT_CASES = [
    (lambda cm: cm.generate_json_report(1), TypeError, "CoverageMap.generate_json_report() takes no arguments (1 given)"),
    (lambda cm: cm.build_json_report(x=1), TypeError, "CoverageMap.build_json_report() takes no keyword arguments"),
    (
        lambda cm: cm.save_json_report("coverage.json"),
        TypeError,
        "CoverageMap.save_json_report() takes 0 positional arguments but 1 was given",
    ),
    (
        lambda cm: cm.save_json_report(path="x.json"),
        TypeError,
        "CoverageMap.save_json_report() got an unexpected keyword argument 'path'",
    ),
    (
        lambda cm: cm.save_json_report(output_file=pathlib.Path("x.json")),
        TypeError,
        "argument 'output_file': 'PosixPath' object is not an instance of 'str'",
    ),
    (
        lambda cm: CoverageMap.generate_json_report(object()),
        TypeError,
        "'object' object is not an instance of 'CoverageMap'",
    ),
    (lambda cm: CoverageMap.build_json_report(None), TypeError, "'None' is not an instance of 'CoverageMap'"),
    (
        lambda cm: CoverageMap.save_json_report(cm.flask),
        TypeError,
        "'FlaskPlugin' object is not an instance of 'CoverageMap'",
    ),
]


@pytest.mark.parametrize(("call", "exception", "message"), ARGUMENT_CASES)
def test_argument_errors(tmp_path, monkeypatch, call, exception, message):
    monkeypatch.chdir(tmp_path)
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    with pytest.raises(exception) as raised:
        call(cm)
    assert str(raised.value) == message
    # Refused calls write nothing.
    assert list(tmp_path.iterdir()) == []


def test_a_failed_argument_conversion_applies_nothing():
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    with pytest.raises(TypeError):
        cm.save_json_report(output_file=1)
    # Nothing reached the model: the drain takes the entry out unapplied.
    assert len(cm.drain_interactions()) == 1
    assert hits_of(cm.build_json_report())["GET", "/items"] == 0


def test_output_file_with_a_lone_surrogate_fails_to_encode(tmp_path):
    with pytest.raises(UnicodeEncodeError):
        CoverageMap.from_dict(EMPTY_DOCUMENT).save_json_report(output_file=str(tmp_path / "\ud800.json"))
