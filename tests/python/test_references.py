"""What a call is handed is released once the call is over, on its error paths as on success: a
reference kept by mistake shows as an object that outlives every Python reference to it."""

import gc
import weakref

import pytest

from capture_support import buffered_map
from veldmark_tessaly import CoverageMap


class Obj:
    """A request, response or value of any shape that a weak reference can watch."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


class Elapsed:
    def total_seconds(self):
        return 0.5


class Failing:
    def __str__(self):
        raise LookupError("no text")

    def __index__(self):
        raise LookupError("no index")

    def __float__(self):
        raise LookupError("no float")


def request(**overrides):
    fields = {"method": "GET", "url": "http://api.test/items", "headers": {"A": "1"}, "body": b"x"}
    fields.update(overrides)
    return Obj(**fields)


def response(**overrides):
    fields = {"status_code": 200, "elapsed": 0.5, "body": b"y", "headers": {"B": "2"}}
    fields.update(overrides)
    return Obj(**fields)


def httpx_response(**overrides):
    fields = {
        "request": Obj(method="GET", url="http://api.test/items", headers={}, content=b"", read=lambda: None),
        "status_code": 200,
        "elapsed": Elapsed(),
        "headers": {},
        "content": b"z",
        "is_closed": True,
        "read": lambda: None,
    }
    fields.update(overrides)
    return Obj(**fields)


def drive(awaitable):
    return next(awaitable)


# Each case builds the objects to watch and the call that receives them; most calls fail at a
# different step, some succeed.
CASES = {
    "record": lambda cm: ((r := request(), s := response()), lambda: cm.record(r, s)),
    "record, bad method": lambda cm: ((r := request(method="FETCH"),), lambda: cm.record(r, None)),
    "record, bad url": lambda cm: ((r := request(url="nowhere"),), lambda: cm.record(r, None)),
    "record, body str() fails": lambda cm: ((b := Failing(), r := request(body=b)), lambda: cm.record(r, None)),
    "record, header value not str": lambda cm: ((v := Obj(), r := request(headers={"A": v})), lambda: cm.record(r, None)),
    "record, status fails": lambda cm: ((c := Failing(), s := response(status_code=c)), lambda: cm.record(request(), s)),
    "record, elapsed fails": lambda cm: ((e := Failing(), s := response(elapsed=e)), lambda: cm.record(request(), s)),
    "record, bad timestamp": lambda cm: ((t := Obj(),), lambda: cm.record(request(), None, t)),
    "plugin record, content not bytes": lambda cm: (
        (c := Obj(), s := Obj(status_code=200, elapsed=Elapsed(), content=c, headers={})),
        lambda: cm.requests.record(request(), s),
    ),
    "response hook": lambda cm: ((s := httpx_response(),), lambda: cm.httpx.response_hook()(s)),
    "response hook, headers not a mapping": lambda cm: (
        (h := [("A", "1")], s := httpx_response(headers=h)),
        lambda: cm.httpx.response_hook()(s),
    ),
    "hook awaitable": lambda cm: (
        (s := httpx_response(), res := Obj()),
        lambda: drive(type(cm.httpx.async_response_hook()(s))(cm, s.request, s, res)),
    ),
    "hook awaitable, status out of range": lambda cm: (
        (s := httpx_response(status_code=70000), res := Obj()),
        lambda: drive(type(cm.httpx.async_response_hook()(s))(cm, s.request, s, res)),
    ),
    "dravelkin entries, the second failing": lambda cm: (
        (
            good := Obj(request=request(body=None), response=None, timestamp=1.5),
            bad := Obj(request=request(body=None), response=response(status_code=Failing()), timestamp=1.5),
        ),
        lambda: cm.record_dravelkin_interactions("GET", "/items", [good, bad]),
    ),
    "argument conversion": lambda cm: ((w := Failing(),), lambda: cm.generate_text_report(width=w)),
    "from_dict, unsupported member": lambda cm: ((v := Obj(),), lambda: CoverageMap.from_dict({"a": [v]})),
    "from_dict, failing member": lambda cm: (
        (v := Obj(), d := {"x": [v], "y": Failing()}),
        lambda: CoverageMap.from_dict({"a": d}),
    ),
}


def call_and_forget(call):
    # The exception (and with it its traceback and frames) goes when this function returns.
    try:
        call()
    except BaseException:  # noqa: BLE001 - some cases fail on purpose, with various exceptions
        pass


@pytest.mark.parametrize("case", CASES.values(), ids=list(CASES))
def test_objects_handed_to_a_call_are_released(case):
    cm = buffered_map()
    watched, call = case(cm)
    refs = [weakref.ref(o) for o in watched if type(o) in (Obj, Failing)]
    assert refs
    call_and_forget(call)
    del watched, call, case
    gc.collect()
    assert [r() for r in refs] == [None] * len(refs)
