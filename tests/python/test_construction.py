"""Building a CoverageMap from a dict or a file, and the buffering switch."""

import ast
import collections
import dataclasses
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import types
from collections.abc import Mapping, Sequence

import pytest

from veldmark_tessaly import CoverageMap

MARKER = "$veldmark_tessaly::number"
ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCUMENTS = ROOT / "tests" / "data" / "documents"
# The large real documents are not kept in the project: a test of one skips, saying so, when the
# folder beside the checkout does not have it.
BIG_DOCUMENTS = ROOT.parent / "shared" / "specs"


def number(text):
    return {MARKER: text}


def stored(schema, **kwargs):
    """The document as the map keeps it (buffering on, so get_schema shows it)."""
    return CoverageMap.from_dict({"doc": schema}, buffering=True, **kwargs).get_schema()["doc"]


@pytest.fixture(autouse=True)
def no_xdist(monkeypatch):
    monkeypatch.delenv("_VELDMARK_XDIST", raising=False)


# ---- from_dict: the conversion table ------------------------------------------------------------


class Int(int):
    pass


class Float(float):
    pass


class Tuple(tuple):
    pass


class FrozenSet(frozenset):
    pass


class Pairs(Mapping):
    def __init__(self, *pairs):
        self._pairs = dict(pairs)

    def __getitem__(self, key):
        return self._pairs[key]

    def __iter__(self):
        return iter(self._pairs)

    def __len__(self):
        return len(self._pairs)


class Items(Sequence):
    def __init__(self, *items):
        self._items = items

    def __getitem__(self, index):
        return self._items[index]

    def __len__(self):
        return len(self._items)


@dataclasses.dataclass
class Point:
    x: int
    label: str


@dataclasses.dataclass(slots=True)
class SlottedPoint:
    x: int


CONVERSIONS = [
    (None, None),
    (True, True),
    (False, False),
    (0, number("0")),
    (-42, number("-42")),
    (Int(7), number("7")),
    (2**64, number("18446744073709551616")),
    (2**128 - 1, number("340282366920938463463374607431768211455")),
    (-(2**127), number("-170141183460469231731687303715884105728")),
    (1.5, number("1.5")),
    (0.1, number("0.1")),
    (1e300, number("1e300")),
    (Float(2.0), number("2.0")),
    (float("nan"), None),
    (float("inf"), None),
    (-math.inf, None),
    ("text", "text"),
    ("", ""),
    ([1, "a"], [number("1"), "a"]),
    ((1, 2), [number("1"), number("2")]),
    (Tuple((3,)), [number("3")]),
    ({1}, [number("1")]),
    (FrozenSet(["x"]), ["x"]),
    (range(2), [number("0"), number("1")]),
    (Items("a", "b"), ["a", "b"]),
    ({"b": 1, "a": 2}, {"a": number("2"), "b": number("1")}),
    (collections.OrderedDict(z=None), {"z": None}),
    (types.MappingProxyType({"k": "v"}), {"k": "v"}),
    (Pairs(("k", [True])), {"k": [True]}),
    (Point(1, "p"), {"label": "p", "x": number("1")}),
    (SlottedPoint(3), {"x": number("3")}),
    ({"nested": [{"deep": Point(2, "q")}]}, {"nested": [{"deep": {"label": "q", "x": number("2")}}]}),
    (number("1.50"), number("1.50")),
    (number("-1e3"), number("-1e3")),
]


@pytest.mark.parametrize(("value", "expected"), CONVERSIONS)
def test_from_dict_conversion(value, expected):
    assert stored(value) == expected


def test_members_are_stored_sorted():
    schema = CoverageMap.from_dict({"paths": {"/b": {}, "/a": {}}}, buffering=True).get_schema()
    assert list(schema["paths"]) == ["/a", "/b"]


REFUSALS = [
    (b"x", Exception, "invalid type: byte array, expected any valid JSON value"),
    (bytearray(b"x"), TypeError, "unsupported type bytearray"),
    (object(), TypeError, "unsupported type object"),
    (Point, TypeError, "unsupported type type"),
    ({1: "x"}, TypeError, "'int' object is not an instance of 'str'"),
    (Pairs((None, 1)), TypeError, "'None' is not an instance of 'str'"),
    (Pairs((2.5, 1)), TypeError, "'float' object is not an instance of 'str'"),
    (2**200, OverflowError, "Python int larger than 128 bits"),
    (2**128, OverflowError, "Python int larger than 128 bits"),
    (-(2**127) - 1, OverflowError, "Python int larger than 128 bits"),
    (number(1), TypeError, "'int' object is not an instance of 'str'"),
    (number("1.5.0"), ValueError, None),
    (number(" 1"), ValueError, None),
    (number("abc"), ValueError, None),
    ({MARKER: "1", "other": 2}, ValueError, None),
    ("\ud800", UnicodeEncodeError, None),
]


@pytest.mark.parametrize(("value", "error", "message"), REFUSALS)
def test_from_dict_refusals(value, error, message):
    with pytest.raises(error) as raised:
        CoverageMap.from_dict({"a": [value]})
    assert type(raised.value) is error
    if message is not None:
        assert str(raised.value) == message


def test_bytes_raise_the_base_exception_class_itself():
    with pytest.raises(Exception) as raised:
        CoverageMap.from_dict({"a": b"x"})
    assert type(raised.value) is Exception


def test_top_level_schema_must_be_a_dict():
    for schema in ([], types.MappingProxyType({}), Pairs()):
        with pytest.raises(TypeError) as raised:
            CoverageMap.from_dict(schema)
        assert str(raised.value).startswith("argument 'schema': ")


def test_self_referencing_structures_raise_recursion_error():
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        CoverageMap.from_dict({"a": loop})
    cycle = {}
    cycle["self"] = cycle
    with pytest.raises(RecursionError):
        CoverageMap.from_dict(cycle)


# Converting a member runs Python code (items(), __len__, isinstance checks, attribute reads) that
# may change the containers being converted; each is read as it was when its conversion began.
EMPTIED_WHILE_CONVERTED = """
from collections.abc import Mapping
from veldmark_tessaly import CoverageMap

class Kept(Mapping):
    # items() hands out the very list the mapping keeps
    def __init__(self, pairs):
        self.pairs = pairs
    def items(self):
        return self.pairs
    def __getitem__(self, key):
        return dict(self.pairs)[key]
    def __iter__(self):
        return iter(dict(self.pairs))
    def __len__(self):
        return len(self.pairs)

class Emptying(Kept):
    def items(self):
        outer.pairs.clear()
        return []

class EmptyingDict(Kept):
    def items(self):
        plain.clear()
        return []

key = "".join(["k"] * 40)  # not interned: it lives only as long as the pair that holds it
outer = Kept([(key, Emptying([])), ("b", Kept([("c", 1)])), ("d", 2)])
print(CoverageMap.from_dict({"x": outer}, buffering=True).get_schema()["x"])
# The same for a plain dict: its key and values live only as long as the dict holds them.
plain = {"".join(["p"] * 40): EmptyingDict([]), "b": {"c": 1}, "d": 2}
print(CoverageMap.from_dict({"x": plain}, buffering=True).get_schema()["x"])
"""


def test_a_mapping_emptied_while_its_members_convert_is_read_as_it_was():
    # A child interpreter: reading the emptied list in place would be a use after free.
    result = subprocess.run([sys.executable, "-c", EMPTIED_WHILE_CONVERTED], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    mapping, plain = result.stdout.splitlines()
    assert ast.literal_eval(mapping) == {"k" * 40: {}, "b": {"c": number("1")}, "d": number("2")}
    assert ast.literal_eval(plain) == {"p" * 40: {}, "b": {"c": number("1")}, "d": number("2")}


def test_very_deep_structure_raises_recursion_error():
    deep = []
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        CoverageMap.from_dict({"a": deep})


# A thread started with a small stack converts the same documents as any other: the conversions
# and the walks over the document must not need a deep C stack. Run in a child interpreter, where
# a crash cannot take the test run with it.
SMALL_STACK = """
import json, sys, threading
from veldmark_tessaly import CoverageMap

levels, shape = int(sys.argv[1]), sys.argv[2]
outcome = []

def nested(count, leaf, wrap):
    for _ in range(count):
        leaf = wrap(leaf)
    return leaf

def run():
    try:
        if shape == "plain":
            document = nested(levels, "leaf", lambda inner: {"a": inner})
            stored = CoverageMap.from_dict(document, buffering=True).get_schema()
            # Walked by hand: comparing with == would itself meet the interpreter's limit.
            for _ in range(levels):
                stored = stored["a"]
            outcome.append(stored == "leaf")
            return
        # A schema as deep as the levels left: request and response bodies, a parameter.
        schema = nested((levels - 12) // 2, {"type": "string"}, lambda inner: {"type": "object", "properties": {"a": inner}})
        content = {"application/json": {"schema": schema}}
        document = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {"/x": {"post": {
            "parameters": [{"name": "q", "in": "query", "schema": schema}],
            "requestBody": {"content": content},
            "responses": {"200": {"description": "ok", "content": content}}}}}}
        coverage = CoverageMap.from_dict(document, buffering=True)
        body = json.dumps(nested(100, "x", lambda inner: {"a": inner}))
        request = type("R", (), {"method": "POST", "url": "http://h/x?q=1", "body": body,
                                 "headers": {"content-type": "application/json"}})()
        response = type("S", (), {"status_code": 200, "elapsed": 0.1, "body": body,
                                  "headers": {"content-type": "application/json"}})()
        coverage.record(request, response)
        coverage.generate_report(format="html")
        coverage.build_json_report()
        coverage.generate_markdown_report()
        coverage.generate_text_report(width=100)
        coverage.uncovered_keywords()
        outcome.append(coverage.get_schema() == document)
    except RecursionError as error:
        outcome.append(str(error))

threading.stack_size(int(sys.argv[3]) * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(outcome)
"""


@pytest.mark.parametrize("stack_kib", [256, 512])
@pytest.mark.parametrize(
    ("levels", "shape", "expected"),
    [
        (990, "plain", [True]),
        (1000, "plain", [True]),
        (1001, "plain", ["maximum recursion depth exceeded while converting a document"]),
        (990, "schema", [True]),
    ],
)
def test_small_thread_stacks_convert_deep_documents(stack_kib, levels, shape, expected):
    result = subprocess.run(
        [sys.executable, "-c", SMALL_STACK, str(levels), shape, str(stack_kib)],
        capture_output=True,
        text=True,
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    assert ast.literal_eval(result.stdout) == expected


def test_moderately_deep_structure_is_accepted():
    deep = "leaf"
    for _ in range(100):
        deep = [deep]
    value = stored(deep)
    for _ in range(100):
        value = value[0]
    assert value == "leaf"


def test_empty_document_gives_a_map():
    cm = CoverageMap.from_dict({})
    assert cm.get_options() == {"base_path": None, "location": None}
    assert cm.get_schema() is None


def test_options_are_kept_with_buffering():
    cm = CoverageMap.from_dict({}, base_path="/api/", location="spec.json", buffering=True)
    assert cm.get_options() == {"base_path": "/api/", "location": "spec.json"}
    assert cm.get_schema() == {}


# ---- the buffering switch ------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("environment", "argument", "buffers"),
    [
        (None, None, False),
        ("1", None, True),
        ("0", None, False),
        ("", None, False),
        ("true", None, False),
        ("yes", None, False),
        ("01", None, False),
        (" 1", None, False),
        ("1 ", None, False),
        (b"\xff", None, False),
        ("1", False, False),
        (None, True, True),
        ("0", True, True),
    ],
)
@pytest.mark.parametrize("constructor", ["from_dict", "from_path"])
def test_buffering_switch(monkeypatch, tmp_path, environment, argument, buffers, constructor):
    if isinstance(environment, bytes):
        monkeypatch.setitem(os.environb, b"_VELDMARK_XDIST", environment)
    elif environment is not None:
        monkeypatch.setenv("_VELDMARK_XDIST", environment)
    kwargs = {} if argument is None else {"buffering": argument}
    if constructor == "from_dict":
        cm = CoverageMap.from_dict({"openapi": "3.0.0"}, **kwargs)
    else:
        path = tmp_path / "spec.json"
        path.write_text('{"openapi": "3.0.0"}')
        cm = CoverageMap.from_path(str(path), **kwargs)
    assert (cm.get_schema() is not None) is buffers


# ---- from_path ------------------------------------------------------------------------------------

# Valid as JSON and as YAML, with different results: the JSON reader keeps the literal "1.50", the
# YAML reader gives the canonical "1.5". So the stored number tells which reader ran first.
BOTH_WAYS = '{"minimum": 1.50}'


@pytest.mark.parametrize(
    ("name", "reader"),
    [
        ("spec.yaml", "yaml"),
        ("spec.yml", "yaml"),
        ("spec.v1.yaml", "yaml"),
        ("spec.YAML", "json"),
        ("spec.Yml", "json"),
        ("spec.json", "json"),
        ("spec.txt", "json"),
        ("spec", "json"),
        (".yaml", "json"),
        ("spec.yaml.json", "json"),
        ("dir.yaml/spec", "json"),
        ("dir.json/spec.yaml", "yaml"),
    ],
)
def test_parse_order_follows_the_extension(tmp_path, name, reader):
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(BOTH_WAYS)
    schema = CoverageMap.from_path(str(path), buffering=True).get_schema()
    assert schema["minimum"] == number("1.50" if reader == "json" else "1.5")


def test_location_is_the_path_text(tmp_path):
    path = tmp_path / "spec.json"
    path.write_text("{}")
    assert CoverageMap.from_path(str(path), buffering=True).get_options() == {"base_path": None, "location": str(path)}
    assert CoverageMap.from_path(path, base_path="/v1", buffering=True).get_options() == {
        "base_path": "/v1",
        "location": str(path),
    }


def test_relative_pathlib_path_keeps_its_text(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "spec.json").write_text("{}")

    class MyPath(type(pathlib.Path())):
        pass

    for path in (pathlib.Path("spec.json"), MyPath("spec.json")):
        assert CoverageMap.from_path(path, buffering=True).get_options()["location"] == "spec.json"


def test_yaml_in_a_txt_file_loads(tmp_path):
    path = tmp_path / "spec.txt"
    path.write_text("openapi: 3.0.0\npaths: {}\n")
    assert CoverageMap.from_path(str(path), buffering=True).get_schema() == {"openapi": "3.0.0", "paths": {}}


def test_a_plain_word_is_a_document(tmp_path):
    path = tmp_path / "spec.json"
    path.write_text("hello\n")
    assert CoverageMap.from_path(str(path), buffering=True).get_schema() == "hello"


def test_unparsable_text_reports_both_readers(tmp_path):
    path = tmp_path / "spec.json"
    path.write_text("{")
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(str(path))
    lines = str(raised.value).split("\n")
    assert lines[0] == "Failed to parse schema: Parse error:"
    assert lines[1].startswith("  JSON: ")
    assert lines[2].startswith("  YAML: ")
    assert len(lines) == 3


def test_json_first_error_order_holds_for_yaml_files(tmp_path):
    path = tmp_path / "spec.yaml"
    path.write_text("{")
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(str(path))
    json_line, yaml_line = str(raised.value).split("\n")[1:]
    assert json_line.startswith("  JSON: ") and yaml_line.startswith("  YAML: ")


def test_json_nested_too_deep_falls_back_to_yaml(tmp_path):
    path = tmp_path / "deep.json"
    path.write_text("[" * 200 + "]" * 200)
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(str(path))
    message = str(raised.value)
    assert message.startswith("Failed to parse schema: Parse error:\n  JSON: ")
    assert "\n  YAML: " in message
    # Within the JSON reader's limit the same shape loads.
    path.write_text("[" * 100 + "]" * 100)
    assert CoverageMap.from_path(str(path), buffering=True).get_schema() is not None


def test_missing_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        CoverageMap.from_path(str(tmp_path / "missing.json"))
    assert str(raised.value) == "No such file or directory (os error 2)"


def test_directory_is_a_read_failure(tmp_path):
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(str(tmp_path))
    assert str(raised.value).startswith("Failed to parse schema: Failed to read file: ")
    assert str(raised.value).endswith("(os error 21)")


# Root reads any file: the read runs in a child that first gives root up, when it has it, for the
# account nobody (the module is imported before, while everything is still readable).
_READ_UNPRIVILEGED = """
import os, pwd, sys
from veldmark_tessaly import CoverageMap
if os.geteuid() == 0:
    nobody = pwd.getpwnam("nobody")
    os.setgroups([])
    os.setgid(nobody.pw_gid)
    os.setuid(nobody.pw_uid)
try:
    CoverageMap.from_path(sys.argv[1])
except ValueError as error:
    print(error)
"""


def test_unreadable_file_is_a_read_failure():
    # Not below tmp_path, whose parent only its owner may enter: the child must reach the file.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        path = pathlib.Path(folder) / "secret.json"
        path.write_text("{}")
        path.chmod(0)
        result = subprocess.run([sys.executable, "-c", _READ_UNPRIVILEGED, str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Failed to parse schema: Failed to read file: Permission denied (os error 13)\n"


_UTF16_YAML = "\ufeffopenapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths: {}\n".encode("utf-16-le")


@pytest.mark.parametrize(
    ("name", "content"),
    [
        ("spec.json", b'{"a": "\xff"}'),  # in a string the JSON reader reads
        ("spec.json", b'{"a": 1}\n# \xed\xa0\x80'),  # after a document, in a YAML comment
        ("spec.yaml", b"a: 1\nb: \xc0\xaf\n"),  # an overlong form, YAML first
        ("spec.yaml", _UTF16_YAML),  # UTF-16 that the YAML reader alone would take
        ("spec.json", _UTF16_YAML),
    ],
)
def test_bytes_that_are_not_utf8_are_a_read_failure(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(str(path))
    assert str(raised.value) == "Failed to parse schema: Failed to read file: stream did not contain valid UTF-8"


def _document_text(operations):
    paths = {f"/items{i}": {"get": {"responses": {"200": {"description": "ok"}}}} for i in range(operations)}
    return json.dumps({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": paths})


@pytest.mark.parametrize("operations", [0, 3, 4000], ids=["no-paths", "small", "beyond-one-read"])
def test_a_pipe_is_read_whole_whatever_its_length(tmp_path, operations):
    # A pipe tells no size up front: its text arrives in pieces and is read to its end.
    text = _document_text(operations)
    assert operations < 4000 or len(text) > 3 * 65536
    source = tmp_path / "source.json"
    source.write_text(text)
    path = tmp_path / "spec.json"
    os.mkfifo(path)
    # Fed by another process: the load holds the interpreter while it reads.
    writer = subprocess.Popen([sys.executable, "-c", "import sys; open(sys.argv[2], 'w').write(open(sys.argv[1]).read())",
                               str(source), str(path)])
    try:
        loaded = CoverageMap.from_path(str(path), buffering=True)
    finally:
        writer.wait(timeout=60)
    assert loaded.get_schema() == json.loads(text)
    path.unlink()
    path.write_text(text)
    assert CoverageMap.from_path(str(path), buffering=True).get_schema() == json.loads(text)


def test_an_empty_file_reads_as_an_empty_yaml_document(tmp_path):
    path = tmp_path / "spec.json"
    path.write_bytes(b"")
    assert CoverageMap.from_path(str(path), buffering=True).get_schema() is None


def test_nul_in_the_path_is_a_read_failure():
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path("spec\0.json")
    assert str(raised.value) == "Failed to parse schema: Failed to read file: file name contained an unexpected NUL byte"


@pytest.mark.parametrize("path", [b"spec.json", bytearray(b"spec.json"), 3, None, pathlib.PurePosixPath("spec.json")])
def test_path_must_be_text_or_pathlib_path(path):
    with pytest.raises(ValueError) as raised:
        CoverageMap.from_path(path)
    assert str(raised.value) == "path must be a string or pathlib.Path object"


def test_path_whose_str_is_not_text(tmp_path):
    class Odd(type(pathlib.Path())):
        def __str__(self):
            return 42

    with pytest.raises(TypeError):
        CoverageMap.from_path(Odd("spec.json"))


@pytest.mark.parametrize(
    "path",
    [
        DOCUMENTS / "v2.0-petstore-expanded.json",
        DOCUMENTS / "v3.0-petstore-expanded.yaml",
        DOCUMENTS / "v3.1-tictactoe.yaml",
        DOCUMENTS / "v3.1-webhook-example.yaml",
        BIG_DOCUMENTS / "kubernetes-v1.12.2.swagger2.0.json",
    ],
    ids=lambda path: path.name,
)
def test_real_documents_load_and_round_trip(path):
    if path.parent == BIG_DOCUMENTS and not path.exists():
        pytest.skip(f"NOT RUN: the big document {path} is absent")
    cm = CoverageMap.from_path(str(path), buffering=True)
    schema = cm.get_schema()
    assert isinstance(schema, dict)
    again = CoverageMap.from_dict(schema, buffering=True)
    assert again.get_schema() == schema


def test_round_trip_keeps_number_texts(tmp_path):
    path = tmp_path / "spec.json"
    path.write_text('{"openapi": "3.0.0", "paths": {}, "x-limits": {"minimum": 1.50, "big": 1e3, "n": -0}}')
    schema = CoverageMap.from_path(str(path), buffering=True).get_schema()
    assert schema["x-limits"] == {"big": number("1e3"), "minimum": number("1.50"), "n": number("-0")}
    again = CoverageMap.from_dict(schema, buffering=True).get_schema()
    assert again == schema
