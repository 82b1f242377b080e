"""Every report of a fixed recorded run, byte for byte, against stored golden files.

What users see (the JSON report, the views, the Markdown comment, the terminal table and the HTML
page) is pinned here for a few real documents, so that a change meant to keep behaviour (a move, a
speed-up) shows at once if it did not. The run is derived from each document by a fixed rule: every
operation is called once with plausible values and once with values of the wrong kind, with the
first and the last documented response, at fixed timestamps.

After an intended change of a report (or a document added to DOCUMENTS), regenerate the goldens
and review their diff:

    VT_UPDATE_GOLDENS=1 python -m pytest -q tests/python/test_report_snapshots.py

To prove that a change keeps behaviour, generate the goldens with the code before it (another
checkout of the same test) and run the test on the code after it.
"""

import difflib
import hashlib
import itertools
import json
import os
import pathlib
import re
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
DATA = ROOT / "tests" / "data" / "documents"
DOCUMENTS = {
    "bookshop": ROOT / "examples" / "bookshop" / "openapi.yaml",
    "petstore-v2": DATA / "v2.0-petstore-expanded.json",
    "petstore-v3": DATA / "v3.0-petstore-expanded.yaml",
    "tictactoe-v31": DATA / "v3.1-tictactoe.yaml",
    "webhook-v31": DATA / "v3.1-webhook-example.yaml",
}
GOLDEN = HERE / "snapshots" / "golden"
UPDATE = os.environ.get("VT_UPDATE_GOLDENS") == "1"

METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"]
FIRST_TIMESTAMP = 1_000_000_000.0  # 2001-09-09
# The places where a report prints the moment it was generated; nothing else depends on the clock.
NOW = re.compile(r'(?<="generated_at":")[^"]*(?=")|(?<=<div class="time" data-iso=")[^"]*(?=")|(?<=<span class="abs">)[^<]*(?=</span>)')


def resolve(document, value):
    """Follows local references (as many as chained) so the run can read parameters and examples."""
    seen = 0
    while isinstance(value, dict) and isinstance(value.get("$ref"), str) and value["$ref"].startswith("#/"):
        target = document
        for token in value["$ref"][2:].split("/"):
            target = target[token.replace("~1", "/").replace("~0", "~")]
        value = target
        seen += 1
        assert seen < 32
    return value


def base_url(document):
    if "swagger" in document:
        return "http://" + document.get("host", "api.test") + document.get("basePath", "")
    servers = document.get("servers") or [{"url": "http://api.test"}]
    url = servers[0]["url"]
    return url if "://" in url else "http://api.test" + url


def plausible(parameter):
    schema = parameter.get("schema", parameter)
    if "example" in parameter:
        return str(parameter["example"])
    if "enum" in schema:
        return str(schema["enum"][0])
    kind = schema.get("type")
    if kind == "array":
        return "1,2"
    if kind == "boolean":
        return "true"
    return "1" if kind in ("integer", "number", None) else "abc"


def example_body(document, operation):
    content = resolve(document, operation.get("requestBody", {})).get("content", {})
    for media in content.values():
        if "example" in media:
            return json.dumps(media["example"])
    for parameter in operation.get("parameters", []):
        if resolve(document, parameter).get("in") == "body":
            return '{"name":"Rex","tag":"dog"}'
    return '{"name":"Rex","tag":"dog"}' if content else None


def exchanges(document):
    """The fixed run: (request, response, timestamp) triples in a stable order."""
    root = base_url(document)
    timestamp = FIRST_TIMESTAMP
    for path, item in sorted(document.get("paths", {}).items()):
        item = resolve(document, item)
        for method in METHODS:
            if method not in item:
                continue
            operation = item[method]
            parameters = [resolve(document, p) for p in item.get("parameters", []) + operation.get("parameters", [])]
            statuses = sorted(operation.get("responses", {}))
            for valid in (True, False):
                url_path = path
                query = []
                headers = {"Content-Type": "application/json"}
                for parameter in parameters:
                    value = plausible(parameter) if valid else "not-a-value"
                    where = parameter.get("in")
                    if where == "path":
                        url_path = url_path.replace("{" + parameter["name"] + "}", value)
                    elif where == "query":
                        query.append(f"{parameter['name']}={value}")
                    elif where == "header":
                        headers[parameter["name"]] = value
                url = root + url_path + ("?" + "&".join(query) if query else "")
                body = example_body(document, operation) if valid else "[1]"
                status = statuses[0] if valid else statuses[-1]
                response = SimpleNamespace(
                    status_code=int(status) if status.isdigit() else 500,
                    elapsed=0.125,
                    body='{"id":1,"name":"Rex"}' if valid else '{"code":1,"message":"no"}',
                    headers={"Content-Type": "application/json"},
                ) if statuses else None
                request = SimpleNamespace(method=method.upper(), url=url, headers=headers, body=body)
                yield request, response, timestamp
                timestamp += 60.0


def recorded_map(path):
    # Only a buffering map hands its document back; the run itself records without buffering.
    document = CoverageMap.from_path(path, buffering=True).get_schema()
    coverage = CoverageMap.from_path(path)
    for request, response, timestamp in exchanges(document):
        coverage.record(request, response, timestamp)
    first = next(iter(sorted(document.get("paths", {}))), None)
    if first is not None:
        method = next(m for m in METHODS if m in resolve(document, document["paths"][first]))
        coverage.record_error(method.upper(), first, "a recorded error message")
    return coverage


# The page's style sheet and script are the same on every page: pinned by their digest, which
# keeps the goldens small and their diffs readable.
PAGE_ASSET = re.compile(r"(<style>|<script>)(.*?)(</style>|</script>)", re.DOTALL)


def digest(match):
    return match.group(1) + "sha256:" + hashlib.sha256(match.group(2).encode("utf-8")).hexdigest() + match.group(3)


def normalised(text):
    """The report without what differs between checkouts and runs: the moment and the checkout's place."""
    return PAGE_ASSET.sub(digest, NOW.sub("<now>", text).replace(str(ROOT), "<root>"))


def as_json(value):
    return json.dumps(value, indent=1, ensure_ascii=False, default=repr) + "\n"


def reports(coverage, tmp_path):
    """Every report of the map, by golden file name."""
    html_file = tmp_path / "page.html"
    coverage.save_report(output_file=str(html_file), title="Snapshot", show_suggestions=True)
    return {
        "report.json": coverage.generate_json_report(),
        "statistic.json": as_json(coverage.statistic()),
        "coverage_gaps.json": as_json(coverage.coverage_gaps()),
        "uncovered_keywords.json": as_json(coverage.uncovered_keywords()),
        "operation_reports.json": as_json(coverage.operation_reports()),
        "report.md": coverage.generate_markdown_report(report_url="https://ci.test/report.html", columns=None),
        "report.txt": coverage.generate_text_report(width=100, colored=False, show_missing=["parameter"]),
        "report-colored.txt": coverage.generate_text_report(width=80, colored=True, skip_covered=True),
        "report.html": html_file.read_bytes().decode("utf-8"),
    }


@pytest.mark.parametrize("name", sorted(DOCUMENTS))
def test_reports_match_their_goldens(name, tmp_path):
    produced = {file: normalised(text) for file, text in reports(recorded_map(DOCUMENTS[name]), tmp_path).items()}
    folder = GOLDEN / name
    if UPDATE:
        folder.mkdir(parents=True, exist_ok=True)
        for file, text in produced.items():
            (folder / file).write_bytes(text.encode("utf-8"))
    differing = [
        file
        for file, text in produced.items()
        if not (folder / file).exists() or (folder / file).read_bytes().decode("utf-8") != text
    ]
    if differing:
        first = differing[0]
        expected = (folder / first).read_bytes().decode("utf-8") if (folder / first).exists() else ""
        diff = difflib.unified_diff(expected.splitlines(), produced[first].splitlines(), "golden", "produced", lineterm="", n=1)
        excerpt = "\n".join(line[:200] for line in itertools.islice(diff, 60))
        pytest.fail(f"{name}: {differing} differ from {folder} (the module docstring says how to regenerate)\n{excerpt}")


def test_the_run_is_the_same_every_time(tmp_path):
    # A golden is only worth its bytes if two runs of the same code agree.
    first = reports(recorded_map(DOCUMENTS["bookshop"]), tmp_path)
    second = reports(recorded_map(DOCUMENTS["bookshop"]), tmp_path)
    assert {k: normalised(v) for k, v in first.items()} == {k: normalised(v) for k, v in second.items()}
