"""The Markdown and terminal reports: generate_markdown_report, save_markdown_report and generate_text_report."""

import pathlib
import re
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

EMPTY_DOCUMENT = {"openapi": "3.0.0", "paths": {}}

# Operations without parameters or responses (and no path template, which would declare one), so
# every counter but the hits stays at zero. Methods are kept in sorted key order.
DOCUMENT = {
    "openapi": "3.0.0",
    "paths": {
        "/items": {"get": {}, "delete": {}},
        "/orders": {"get": {}},
    },
}

# Declared parameters, for the parts of the reports that list them.
PARAMETER_DOCUMENT = {
    "openapi": "3.0.0",
    "paths": {
        "/items": {
            "get": {
                "parameters": [
                    {"name": "limit", "in": "query", "schema": {"type": "integer"}},
                    {"name": "X-Trace", "in": "header", "schema": {"type": "string"}},
                    {"name": "page", "in": "query", "schema": {"type": "integer"}},
                ],
                "responses": {"200": {"description": "ok"}},
            }
        }
    },
}

SHADES = "░" * 20
FOOTER = "Powered by [Veldmark](https://veldmark.dev) v0.23.4\n"
ESCAPE = re.compile(r"\x1b\[[0-9;]*m")


def exchange(method, url, timestamp=None):
    request = SimpleNamespace(method=method, url=url, headers={}, body=None)
    response = SimpleNamespace(status_code=200, elapsed=0.01, body="", headers={})
    return request, response, timestamp


def recorded_map(**options):
    cm = CoverageMap.from_dict(DOCUMENT, **options)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    return cm


def hits_of(cm):
    return {(op["method"], op["path"]): op["hits"] for op in cm.build_json_report()["operations"]}


ZERO_LABELS = ("Parameters  ", "Keywords    ", "Responses   ", "Examples    ")


def zero_lines(labels, width=1):
    """Summary lines of dimensions without a total: empty bars, a dash right-aligned to `width`."""
    return "".join(f"{label}{SHADES}  {'—':>{width}}\n" for label in labels)


def test_markdown_of_an_empty_model():
    assert CoverageMap.from_dict(EMPTY_DOCUMENT).generate_markdown_report() == (
        "<!-- veldmark-coverage-report -->\n"
        "## All 0 operations tested.\n"
        "\n"
        "`✅ 0` tested\n"
        "\n"
        "```\n" + zero_lines(("Operations  ", *ZERO_LABELS)) + "```\n"
        "\n"
        "---\n"
        "\n" + FOOTER
    )


def test_markdown_document():
    text = recorded_map().generate_markdown_report(
        report_url="https://ci.example/run/7", sub_text="commit abc", is_pull_request=True
    )
    operations = "Operations  " + "█" * 7 + "░" * 13 + "  1/3    33%\n"
    zero = "0/0 | 0/0 | 0/0 | 0/0 |\n"
    assert text == (
        "<!-- veldmark-coverage-report -->\n"
        "## Merging this PR will leave 2 of 3 operations untested. Please review.\n"
        "\n"
        "`❌ 2` untested  \n"
        "`✅ 1` tested\n"
        "\n"
        "```\n" + operations + zero_lines(ZERO_LABELS, width=3) + "```\n"
        "\n"
        "---\n"
        "\n"
        "### ❌ Untested (2)\n"
        "\n"
        "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
        "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
        "| ❌ | `DELETE` | `/items` | " + zero + "| ❌ | `GET` | `/orders` | " + zero + "\n"
        "### 🟢 Tested (1)\n"
        "\n"
        "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
        "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
        "| 🟢 | `GET` | `/items` | " + zero + "\n"
        "---\n"
        "\n"
        "📊 [View full report](https://ci.example/run/7) | Powered by [Veldmark](https://veldmark.dev) v0.23.4\n"
        "\n"
        "<sub>commit abc</sub>\n"
    )


@pytest.mark.parametrize(
    ("columns", "names"),
    [
        (None, ["Parameters", "Keywords", "Responses", "Examples"]),
        # Named in any case and order, repeated: shown in the fixed order.
        (["Examples", "PARAMETERS", "examples"], ["Parameters", "Examples"]),
        (("keywords",), ["Keywords"]),
        (["RESPONSES", "keywords"], ["Keywords", "Responses"]),
    ],
)
def test_markdown_columns(columns, names):
    text = recorded_map().generate_markdown_report(columns=columns)
    header = "| | Method | Path | " + " | ".join(names) + " |\n"
    assert text.count(header) == 2  # untested and tested tables
    assert "| ❌ | `DELETE` | `/items` |" + " 0/0 |" * len(names) + "\n" in text
    summary = text.split("```\n")[1]
    assert [line.split()[0] for line in summary.splitlines()] == ["Operations", *names]


def test_markdown_weak_threshold():
    """An int is taken as a float; None is the default 1.0; any value is accepted."""
    cm = recorded_map()
    default = cm.generate_markdown_report()
    assert cm.generate_markdown_report(weak_threshold=None) == default
    assert cm.generate_markdown_report(weak_threshold=1) == default
    assert cm.generate_markdown_report(weak_threshold=2) == default  # no parameters: nothing to be partial
    assert cm.generate_markdown_report(weak_threshold=-0.5) == default

    class Ratio:
        def __float__(self):
            return 0.25

    assert cm.generate_markdown_report(weak_threshold=Ratio()) == default


def test_save_markdown_uses_the_default_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    cm = recorded_map()
    assert cm.save_markdown_report(report_url="u", columns=["keywords"]) is None
    assert (tmp_path / "coverage.md").read_text(encoding="utf-8") == cm.generate_markdown_report(
        report_url="u", columns=["keywords"]
    )
    assert cm.save_markdown_report(output_file=None) is None
    assert (tmp_path / "coverage.md").read_text(encoding="utf-8") == cm.generate_markdown_report()
    assert sorted(path.name for path in tmp_path.iterdir()) == ["coverage.md"]


def test_save_markdown_to_a_path(tmp_path):
    target = tmp_path / "comment.md"
    target.write_text("x" * 50_000)
    cm = recorded_map()
    cm.save_markdown_report(output_file=str(target), sub_text="s")
    assert target.read_bytes().decode("utf-8") == cm.generate_markdown_report(sub_text="s")

    missing = str(tmp_path / "missing" / "comment.md")
    with pytest.raises(OSError) as raised:
        cm.save_markdown_report(output_file=missing)
    assert str(raised.value) == f"Failed to create file {missing}: No such file or directory (os error 2)"


def test_text_report_of_an_empty_model():
    assert CoverageMap.from_dict(EMPTY_DOCUMENT).generate_text_report(width=66) == (
        "Operation" + " " * 21 + "   Params   Missed   Partial   Cover\n"
        + "-" * 66
        + "\nTOTAL"
        + " " * 25
        + "        0        0         0       -"
    )


def test_text_report_rows_and_width():
    text = recorded_map().generate_text_report(width=72)
    lines = text.split("\n")
    assert [line.split("  ")[0] for line in lines] == [
        "Operation",
        "-" * 72,
        "DELETE /items",
        "GET /items",
        "GET /orders",
        "-" * 72,
        "TOTAL",
    ]
    assert all(len(line) == 72 for line in lines)
    # No parameters anywhere: no percentage and so no colour, coloured or not.
    assert "\x1b" not in text
    assert lines[-1].split() == ["TOTAL", "0", "0", "0", "-"]


def test_text_report_options():
    cm = CoverageMap.from_dict(PARAMETER_DOCUMENT)
    coloured = cm.generate_text_report(width=80)
    assert "\x1b[31m3\x1b[m" in coloured  # three parameters missed: 0%, red
    plain = cm.generate_text_report(width=80, colored=False)
    assert "\x1b" not in plain
    assert ESCAPE.sub("", coloured) == plain
    assert "Uncovered" not in plain
    assert cm.generate_text_report(width=80, colored=False, show_missing=[]) == plain
    assert cm.generate_text_report(width=80, colored=False, show_missing=["Parameter", "PARAMETER"]) == (
        plain + "\n\nUncovered Parameters:\nGET /items:\n    query: limit, page\n    header: X-Trace"
    )
    # Nothing of the operation was seen: skip_empty leaves it out of the table and of the list.
    skipped = cm.generate_text_report(width=80, colored=False, skip_empty=True, show_missing=("parameter",))
    # Header, one line (below the header and above the TOTAL at once), TOTAL; nothing listed.
    assert [line.split()[0] for line in skipped.split("\n")] == ["Operation", "-" * 80, "TOTAL"]
    assert cm.generate_text_report(width=80, colored=False, skip_covered=True) == plain


# Past the widest terminal (65535 columns) a width only means that nothing wraps.
@pytest.mark.parametrize("width", [0, 1, 10, 45, 200, 65535, 65536, 2**62, 2**63, 2**64 - 1])
def test_text_report_any_width(width):
    text = CoverageMap.from_dict(PARAMETER_DOCUMENT).generate_text_report(width=width, colored=False)
    lines = text.split("\n")
    assert len({len(line) for line in lines}) == 1
    # Narrowest: the three-space paddings of four columns.
    assert len(lines[0]) == min(max(width, 12), 65535)


ARGUMENT_CASES = [
    (lambda cm: cm.generate_text_report(), TypeError,
     "CoverageMap.generate_text_report() missing 1 required keyword argument: 'width'"),
    (lambda cm: cm.generate_text_report(80), TypeError,
     "CoverageMap.generate_text_report() takes 0 positional arguments but 1 was given"),
    (lambda cm: cm.generate_text_report(width=80, wide=True), TypeError,
     "CoverageMap.generate_text_report() got an unexpected keyword argument 'wide'"),
    (lambda cm: cm.generate_text_report(width=1.5), TypeError,
     "argument 'width': 'float' object cannot be interpreted as an integer"),
    (lambda cm: cm.generate_text_report(width=None), TypeError,
     "argument 'width': 'NoneType' object cannot be interpreted as an integer"),
    (lambda cm: cm.generate_text_report(width=80, colored=None), TypeError,
     "argument 'colored': 'None' is not an instance of 'bool'"),
    (lambda cm: cm.generate_text_report(width=80, skip_covered=1), TypeError,
     "argument 'skip_covered': 'int' object is not an instance of 'bool'"),
    (lambda cm: cm.generate_text_report(width=80, skip_empty="yes"), TypeError,
     "argument 'skip_empty': 'str' object is not an instance of 'bool'"),
    (lambda cm: cm.generate_text_report(width=80, show_missing="parameter"), TypeError,
     "argument 'show_missing': a str is not accepted as a list of str"),
    (lambda cm: cm.generate_text_report(width=80, show_missing=["parameters"]), ValueError,
     "Invalid report item: parameters. Possible values: parameter"),
    (lambda cm: cm.generate_text_report(width=80, show_missing=["parameter", "x"]), ValueError,
     "Invalid report item: x. Possible values: parameter"),
    (lambda cm: cm.generate_markdown_report("u"), TypeError,
     "CoverageMap.generate_markdown_report() takes 0 positional arguments but 1 was given"),
    (lambda cm: cm.generate_markdown_report(columns=[]), ValueError,
     "columns must not be empty. Valid columns: parameters, keywords, responses, examples"),
    (lambda cm: cm.generate_markdown_report(columns=["parameters", "params"]), ValueError,
     "unknown column: params. Valid columns: parameters, keywords, responses, examples"),
    (lambda cm: cm.generate_markdown_report(columns="parameters"), TypeError,
     "argument 'columns': a str is not accepted as a list of str"),
    (lambda cm: cm.generate_markdown_report(columns=[b"keywords"]), TypeError,
     "argument 'columns': 'bytes' object is not an instance of 'str'"),
    (lambda cm: cm.generate_markdown_report(weak_threshold="0.5"), TypeError,
     "argument 'weak_threshold': must be real number, not str"),
    (lambda cm: cm.generate_markdown_report(is_pull_request=None), TypeError,
     "argument 'is_pull_request': 'None' is not an instance of 'bool'"),
    (lambda cm: cm.generate_markdown_report(report_url=1), TypeError,
     "argument 'report_url': 'int' object is not an instance of 'str'"),
    (lambda cm: cm.generate_markdown_report(sub_text=pathlib.Path("x")), TypeError,
     "argument 'sub_text': 'PosixPath' object is not an instance of 'str'"),
    (lambda cm: cm.save_markdown_report(output_file=pathlib.Path("x.md")), TypeError,
     "argument 'output_file': 'PosixPath' object is not an instance of 'str'"),
    # The file argument is converted first, the columns checked last.
    (lambda cm: cm.save_markdown_report(output_file=1, columns=[]), TypeError,
     "argument 'output_file': 'int' object is not an instance of 'str'"),
    (lambda cm: cm.save_markdown_report(columns=["nope"], is_pull_request=3), TypeError,
     "argument 'is_pull_request': 'int' object is not an instance of 'bool'"),
    (lambda cm: cm.save_markdown_report(columns=["nope"]), ValueError,
     "unknown column: nope. Valid columns: parameters, keywords, responses, examples"),
    (lambda cm: CoverageMap.generate_text_report(object(), width=80), TypeError,
     "'object' object is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.save_markdown_report(None), TypeError, "'None' is not an instance of 'CoverageMap'"),
]


@pytest.mark.parametrize(("call", "exception", "message"), ARGUMENT_CASES)
def test_refused_arguments_apply_nothing(tmp_path, monkeypatch, call, exception, message):
    monkeypatch.chdir(tmp_path)
    cm = recorded_map(buffering=True)
    with pytest.raises(exception) as raised:
        call(cm)
    assert str(raised.value) == message
    assert type(raised.value) is exception
    assert list(tmp_path.iterdir()) == []
    # The interaction is still unapplied: drained, it never reaches this map's model.
    assert len(cm.drain_interactions()) == 1
    assert hits_of(cm)["GET", "/items"] == 0


@pytest.mark.parametrize("width", [-1, 2**64])
def test_width_out_of_range(width):
    with pytest.raises(OverflowError):
        CoverageMap.from_dict(EMPTY_DOCUMENT).generate_text_report(width=width)


def test_width_accepts_index_objects():
    class Width:
        def __index__(self):
            return 66

    empty = CoverageMap.from_dict(EMPTY_DOCUMENT)
    assert empty.generate_text_report(width=Width()) == empty.generate_text_report(width=66)


@pytest.mark.parametrize(
    "render",
    [
        lambda cm, tmp: cm.generate_markdown_report(),
        lambda cm, tmp: cm.generate_text_report(width=80),
        lambda cm, tmp: cm.save_markdown_report(output_file=str(tmp / "c.md")),
    ],
)
def test_pending_interactions_are_applied_once(tmp_path, render):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    cm.record(*exchange("GET", "http://api.test/orders", 2.0))
    render(cm, tmp_path)
    render(cm, tmp_path)
    # Taken out of the buffer, entries that were never applied would be lost to this map; applied
    # twice, they would count twice.
    assert len(cm.drain_interactions()) == 2
    assert hits_of(cm) == {("GET", "/items"): 1, ("DELETE", "/items"): 0, ("GET", "/orders"): 1}


def test_markdown_reflects_interactions_recorded_before_the_call(tmp_path):
    cm = CoverageMap.from_dict(DOCUMENT, buffering=True)
    assert "## All 3 operations untested. Please review." in cm.generate_markdown_report()
    cm.record(*exchange("GET", "http://api.test/items", 1.0))
    first = cm.generate_markdown_report()
    assert "## 2 of 3 operations untested. Please review." in first
    assert cm.generate_markdown_report() == first
    cm.record(*exchange("DELETE", "http://api.test/items", 2.0))
    cm.save_markdown_report(output_file=str(tmp_path / "c.md"))
    assert "## 1 of 3 operations untested. Please review." in (tmp_path / "c.md").read_text(encoding="utf-8")


# Path templates against the code span of their table cell: a "|" escaped so it splits no cell,
# a fence longer than any backtick run inside (padded when a backtick touches it), line breaks
# made spaces so the row stays one line.
PATH_CELLS = [
    ("/a|b", r"`/a\|b`"),
    ("/a||b|", r"`/a\|\|b\|`"),
    ("/a`b", "``/a`b``"),
    ("/``x`", "``` /``x` ```"),
    ("/a\nb\rc\r\nd", "`/a b c  d`"),
    ("/|\n`", r"`` /\| ` ``"),
    (" a ", "`  a  `"),
    ("/a\\|b", r"`/a\\|b`"),
    ("/<b>*x*", "`/<b>*x*`"),
]


@pytest.mark.parametrize(("path", "cell"), PATH_CELLS)
def test_markdown_path_cells_hold_any_template(path, cell):
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {path: {"get": {}}}})
    rows = [line for line in cm.generate_markdown_report().split("\n") if line.startswith("| ❌")]
    assert rows == [f"| ❌ | `GET` | {cell} | 0/0 | 0/0 | 0/0 | 0/0 |"]


# Control characters of the document against their visible escapes in the terminal report.
CONTROLS = [
    ("\x1b[2J", r"\x1b[2J"),
    ("\x07", r"\x07"),
    ("\x7f", r"\x7f"),
    ("\x00\x08", r"\x00\x08"),
    ("\t\r\n", r"\x09\x0d\x0a"),
    ("\u009b31m\u0085", r"\u009b31m\u0085"),
    ("\x1b]8;;https://x.test\x1b\\y\x1b]8;;\x1b\\", "\\x1b]8;;https://x.test\\x1b\\y\\x1b]8;;\\x1b\\"),
]
OWN_COLOURS = re.compile(r"\x1b\[(?:3[123])?m")
CONTROL_CHARACTER = re.compile(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]")


@pytest.mark.parametrize(("raw", "shown"), CONTROLS)
@pytest.mark.parametrize("colored", [False, True])
def test_text_report_shows_document_controls_as_escapes(raw, shown, colored):
    operation = {"parameters": [{"name": "q" + raw, "in": "query", "schema": {"type": "string"}}]}
    cm = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/p" + raw: {"get": operation}}})
    text = cm.generate_text_report(width=100, colored=colored, show_missing=["parameter"])
    visible = OWN_COLOURS.sub("", text)
    assert CONTROL_CHARACTER.search(visible) is None
    table, missing = visible.split("\n\nUncovered Parameters:\n")
    lines = table.split("\n")
    assert lines[2].startswith(f"GET /p{shown}   ")
    # Every escape is counted at the width it takes on screen.
    assert {len(line) for line in lines} == {100}
    assert missing == f"GET /p{shown}:\n    query: q{shown}"
