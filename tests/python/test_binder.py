"""How calls are bound: argument matching texts, conversion of `self`, argument kinds."""

import pytest

from veldmark_tessaly import CoverageMap


@pytest.fixture
def coverage():
    return CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}}, buffering=True)


BINDING_CASES = [
    (lambda cm: CoverageMap.from_dict(), "CoverageMap.from_dict() missing 1 required positional argument: 'schema'"),
    (lambda cm: CoverageMap.from_dict({}, {}), "CoverageMap.from_dict() takes 1 positional arguments but 2 were given"),
    (lambda cm: CoverageMap.from_dict({}, wrong=1), "CoverageMap.from_dict() got an unexpected keyword argument 'wrong'"),
    (lambda cm: CoverageMap.from_dict({}, schema={}), "CoverageMap.from_dict() got multiple values for argument 'schema'"),
    (lambda cm: CoverageMap.from_path(), "CoverageMap.from_path() missing 1 required positional argument: 'path'"),
    (lambda cm: CoverageMap.from_path("a", location="x"), "CoverageMap.from_path() got an unexpected keyword argument 'location'"),
    (
        lambda cm: cm.record_error(),
        "CoverageMap.record_error() missing 3 required positional arguments: 'method', 'path', and 'message'",
    ),
    (
        lambda cm: cm.record_error("GET"),
        "CoverageMap.record_error() missing 2 required positional arguments: 'path' and 'message'",
    ),
    (
        lambda cm: cm.record_error(path="/a"),
        "CoverageMap.record_error() missing 2 required positional arguments: 'method' and 'message'",
    ),
    (lambda cm: cm.record_error("GET", "/a", "m", "x"), "CoverageMap.record_error() takes 3 positional arguments but 4 were given"),
    (lambda cm: cm.record_error("GET", "/a", "m", method="GET"), "CoverageMap.record_error() got multiple values for argument 'method'"),
    # The keyword is reported before missing arguments.
    (lambda cm: cm.record_error(other=1), "CoverageMap.record_error() got an unexpected keyword argument 'other'"),
    (lambda cm: cm.get_options(1), "CoverageMap.get_options() takes no arguments (1 given)"),
    (lambda cm: cm.drain_errors(1, 2), "CoverageMap.drain_errors() takes no arguments (2 given)"),
    (lambda cm: cm.get_schema(x=1), "CoverageMap.get_schema() takes no keyword arguments"),
    (lambda cm: type(cm.flask)(), "FlaskPlugin.__new__() missing 1 required positional argument: 'coverage'"),
    (lambda cm: type(cm.httpx)(cm, cm), "HttpxPlugin.__new__() takes 1 positional arguments but 2 were given"),
    (lambda cm: type(cm.django)(cm, coverage=cm), "DjangoPlugin.__new__() got multiple values for argument 'coverage'"),
    (lambda cm: type(cm.requests)(cm, session=1), "RequestsPlugin.__new__() got an unexpected keyword argument 'session'"),
]


@pytest.mark.parametrize(("call", "message"), BINDING_CASES)
def test_binding_errors(coverage, call, message):
    with pytest.raises(TypeError) as raised:
        call(coverage)
    assert str(raised.value) == message


SELF_CASES = [
    (lambda cm: CoverageMap.get_options(object()), "'object' object is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.get_schema(None), "'None' is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.drain_errors(cm.flask), "'FlaskPlugin' object is not an instance of 'CoverageMap'"),
    (lambda cm: CoverageMap.record_error(42, "GET", "/", "m"), "'int' object is not an instance of 'CoverageMap'"),
    (lambda cm: vars(CoverageMap)["requests"].__get__(object()), "'object' object is not an instance of 'CoverageMap'"),
    # Binding comes before the conversion of self.
    (
        lambda cm: CoverageMap.record_error(object()),
        "CoverageMap.record_error() missing 3 required positional arguments: 'method', 'path', and 'message'",
    ),
]


@pytest.mark.parametrize(("call", "message"), SELF_CASES)
def test_self_conversion(coverage, call, message):
    with pytest.raises(TypeError) as raised:
        call(coverage)
    assert str(raised.value) == message


ARGUMENT_CASES = [
    (lambda cm: CoverageMap.from_dict([]), "argument 'schema': 'list' object is not an instance of 'dict'"),
    (lambda cm: CoverageMap.from_dict(None), "argument 'schema': 'None' is not an instance of 'dict'"),
    (lambda cm: CoverageMap.from_dict({}, base_path=3), "argument 'base_path': 'int' object is not an instance of 'str'"),
    (lambda cm: CoverageMap.from_dict({}, location=b"x"), "argument 'location': 'bytes' object is not an instance of 'str'"),
    (lambda cm: CoverageMap.from_dict({}, buffering=1), "argument 'buffering': 'int' object is not an instance of 'bool'"),
    (lambda cm: CoverageMap.from_dict({}, buffering="yes"), "argument 'buffering': 'str' object is not an instance of 'bool'"),
    (lambda cm: CoverageMap.from_path("x.json", base_path=1.5), "argument 'base_path': 'float' object is not an instance of 'str'"),
    (lambda cm: cm.record_error(1, "/a", "m"), "argument 'method': 'int' object is not an instance of 'str'"),
    (lambda cm: cm.record_error("GET", None, "m"), "argument 'path': 'None' is not an instance of 'str'"),
    (lambda cm: cm.record_error("GET", "/a", ["m"]), "argument 'message': 'list' object is not an instance of 'str'"),
    (lambda cm: type(cm.flask)(object()), "argument 'coverage': 'object' object is not an instance of 'CoverageMap'"),
    (lambda cm: type(cm.requests)(coverage=None), "argument 'coverage': 'None' is not an instance of 'CoverageMap'"),
    # Arguments are converted in signature order; the first failure is raised.
    (lambda cm: CoverageMap.from_dict([], base_path=3), "argument 'schema': 'list' object is not an instance of 'dict'"),
    (lambda cm: CoverageMap.from_dict({}, buffering=1, base_path=3), "argument 'base_path': 'int' object is not an instance of 'str'"),
    (lambda cm: cm.record_error(1, 2, 3), "argument 'method': 'int' object is not an instance of 'str'"),
    # from_path converts its keyword arguments before it looks at the path.
    (lambda cm: CoverageMap.from_path(b"x", buffering=0), "argument 'buffering': 'int' object is not an instance of 'bool'"),
]


@pytest.mark.parametrize(("call", "message"), ARGUMENT_CASES)
def test_argument_conversion_errors_name_the_argument(coverage, call, message):
    with pytest.raises(TypeError) as raised:
        call(coverage)
    assert str(raised.value) == message
    cause = raised.value.__cause__
    assert type(cause) is TypeError
    assert str(cause) == message.split(": ", 1)[1]


class Unworded(TypeError):
    """A conversion failure interrupted while it is worded."""

    def __str__(self):
        raise KeyboardInterrupt


class IndexUnworded:
    def __index__(self):
        raise Unworded


# What passes unchanged instead of "argument '...': ...": a conversion's failure that is not a
# TypeError, and an interrupt raised while a TypeError is worded.
UNCHANGED_CASES = {
    "not a TypeError": (lambda cm: CoverageMap.from_dict({}, base_path="\ud800"), UnicodeEncodeError),
    "interrupted wording": (lambda cm: cm.generate_text_report(width=IndexUnworded()), KeyboardInterrupt),
}


@pytest.mark.parametrize(("call", "error"), UNCHANGED_CASES.values(), ids=list(UNCHANGED_CASES))
def test_failures_that_pass_unchanged(coverage, call, error):
    with pytest.raises(error) as raised:
        call(coverage)
    assert type(raised.value) is error


class Text(str):
    pass


def test_str_subclasses_are_text(coverage):
    cm = CoverageMap.from_dict({}, base_path=Text("/api"), location=Text("here"), buffering=True)
    assert cm.get_options() == {"base_path": "/api", "location": "here"}
    assert coverage.record_error(Text("get"), Text("/a"), Text("m")) is None
    assert coverage.drain_errors() == [{"method": "GET", "path": "/a", "message": "m"}]


@pytest.mark.parametrize(("flag", "buffers"), [(True, True), (False, False)])
def test_flag_accepts_bools(flag, buffers):
    assert (CoverageMap.from_dict({}, buffering=flag).get_schema() is not None) is buffers


@pytest.mark.parametrize("flag", [True, False])
def test_flag_accepts_numpy_bool(flag):
    numpy = pytest.importorskip("numpy")
    cm = CoverageMap.from_dict({}, buffering=numpy.bool_(flag))
    assert (cm.get_schema() is not None) is flag


def test_dict_subclass_is_a_dictionary():
    class Document(dict):
        pass

    cm = CoverageMap.from_dict(Document(openapi="3.0.0", paths={}), buffering=True)
    assert cm.get_schema() == {"openapi": "3.0.0", "paths": {}}


@pytest.mark.parametrize("getter", ["requests", "httpx", "django", "flask"])
def test_plugin_constructors(coverage, getter):
    plugin_class = type(getattr(coverage, getter))
    assert type(plugin_class(coverage)) is plugin_class
    assert type(plugin_class(coverage=coverage)) is plugin_class

    class Subclass(plugin_class):
        pass

    assert type(Subclass(coverage)) is Subclass


class InnerFailure:
    """A request whose `method` fails while handling an exception of its own."""

    @property
    def method(self):
        try:
            raise LookupError("inner")
        except LookupError:
            raise KeyError("method")  # noqa: B904 - the implicit chain is what is checked


# (call, expected exception type, the exception its __context__ must be: "outer" or "inner")
CHAINING_CASES = {
    "binding": (lambda cm: cm.generate_text_report(), TypeError, "outer"),
    "self": (lambda cm: CoverageMap.get_options(object()), TypeError, "outer"),
    "argument": (lambda cm: cm.generate_text_report(width="x"), TypeError, "outer"),
    "operation": (lambda cm: cm.generate_report(format="pdf"), ValueError, "outer"),
    # Raised by Python code the operation ran: passed on as it was raised.
    "python code": (lambda cm: cm.record(InnerFailure(), None), KeyError, "inner"),
}


@pytest.mark.parametrize(("call", "error", "context"), CHAINING_CASES.values(), ids=list(CHAINING_CASES))
def test_errors_raised_while_handling_another_chain_like_a_raise(coverage, call, error, context):
    outer = RuntimeError("outer")
    try:
        raise outer
    except RuntimeError:
        with pytest.raises(error) as raised:
            call(coverage)
    chained = raised.value.__context__
    if context == "outer":
        assert chained is outer
    else:
        assert type(chained) is LookupError and str(chained) == "inner"
