"""The borrow flag of a CoverageMap: conflicting calls fail at once instead of waiting."""

import gc
import sys
import sysconfig
import threading
from datetime import timedelta
from types import SimpleNamespace

import pytest

from veldmark_tessaly import CoverageMap

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
CONFLICTS = {"Already borrowed", "Already mutably borrowed"}


def big_document(paths=400):
    return {
        "openapi": "3.0.0",
        "paths": {
            f"/items{i}/{{id}}": {
                "get": {
                    "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                    "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}}},
                }
            }
            for i in range(paths)
        },
    }


def attempt(call):
    try:
        call()
        return "ok"
    except RuntimeError as error:
        return str(error)


def calls_during(cm, busy_call, probes):
    """Runs `probes` from a garbage-collector callback while `busy_call` is inside the map.

    Collections run synchronously inside allocations on interpreters before 3.12, which makes
    them a deterministic way to run Python code in the middle of a call; later interpreters defer
    them to the next bytecode boundary, and then nothing is observed.
    """
    outcomes = []
    inside = False

    def callback(phase, info):
        if inside and phase == "start" and not outcomes:
            outcome = {name: attempt(probe) for name, probe in probes.items()}
            # A deferred collection may also run just before the call enters the map or just after
            # it leaves: then nothing is borrowed, and the probes say nothing about the call.
            if any(result != "ok" for result in outcome.values()):
                outcomes.append(outcome)

    old_threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1)
    try:
        inside = True
        busy_call()
        inside = False
    finally:
        gc.set_threshold(*old_threshold)
        gc.callbacks.remove(callback)
    if not outcomes:
        pytest.skip("this interpreter runs no collection inside a call")
    return outcomes[0]


def hook_recording(cm):
    """A tracked requests session's hook recording a response; its failure reported as a
    RuntimeError naming the exception."""
    hook = cm.requests.response_hook()
    request = SimpleNamespace(method="GET", url="http://api.test/items", headers={}, body=None)
    response = SimpleNamespace(request=request, status_code=200, elapsed=timedelta(0), content=b"", headers={})

    def probe():
        try:
            hook(response)
        except BaseException as error:  # noqa: BLE001 - the panic is what is observed
            raise RuntimeError(f"{type(error).__name__}: {error}") from None

    return probe


def test_shared_borrow_blocks_exclusive_only():
    # Large enough that its dicts outgrow the interpreter's free lists and count for collection.
    cm = CoverageMap.from_dict(big_document(400), buffering=True)
    outcome = calls_during(
        cm,
        cm.get_schema,
        {
            "get_options": cm.get_options,
            "get_schema": lambda: cm.get_schema() and None,
            "plugin": lambda: cm.flask,
            "record_error": lambda: cm.record_error("GET", "/x", "m"),
            "drain_errors": cm.drain_errors,
            # The thread holds the map itself: waiting for it would never end.
            "hook": hook_recording(cm),
        },
    )
    assert outcome == {
        "get_options": "ok",
        "get_schema": "ok",
        "plugin": "ok",
        "record_error": "Already borrowed",
        "drain_errors": "Already borrowed",
        "hook": "PanicException: Already borrowed",
    }
    # Everything was released.
    assert cm.record_error("GET", "/x", "m") is None
    assert cm.drain_errors() == [{"method": "GET", "path": "/x", "message": "m"}]


def test_exclusive_borrow_blocks_everything():
    cm = CoverageMap.from_dict({}, buffering=True)
    for i in range(500):
        cm.record_error("GET", f"/x{i}", "m")
    outcome = calls_during(
        cm,
        cm.drain_errors,
        {
            "get_options": cm.get_options,
            "get_schema": cm.get_schema,
            "plugin": lambda: cm.requests,
            "record_error": lambda: cm.record_error("GET", "/y", "m"),
            "drain_errors": cm.drain_errors,
        },
    )
    assert outcome == {
        "get_options": "Already mutably borrowed",
        "get_schema": "Already mutably borrowed",
        "plugin": "Already mutably borrowed",
        "record_error": "Already borrowed",
        "drain_errors": "Already borrowed",
    }
    assert cm.get_options() == {"base_path": None, "location": None}


@pytest.mark.parametrize("view", ["build_json_report", "operation_reports", "coverage_gaps"])
def test_reports_and_views_hold_the_exclusive_borrow(view):
    cm = CoverageMap.from_dict(big_document(400), buffering=True)
    outcome = calls_during(
        cm,
        getattr(cm, view),
        {
            "get_options": cm.get_options,
            "statistic": cm.statistic,
            "generate_json_report": cm.generate_json_report,
            "check_thresholds": cm.check_thresholds,
        },
    )
    assert outcome == {
        "get_options": "Already mutably borrowed",
        "statistic": "Already borrowed",
        "generate_json_report": "Already borrowed",
        "check_thresholds": "Already borrowed",
    }
    assert cm.statistic()["operations"]["total"] == 400


@pytest.mark.skipif(not FREE_THREADED, reason="threads overlap inside calls only without the GIL")
def test_reports_on_one_map_from_many_threads():
    cm = CoverageMap.from_dict(big_document(100), buffering=True)
    calls = [
        lambda: cm.build_json_report()["summary"]["operations"]["total"],
        lambda: len(cm.operation_reports()),
        lambda: len(cm.coverage_gaps()),
        lambda: cm.statistic()["operations"]["total"],
    ]
    # What each call answers when nothing else runs: the threads must see the same.
    expected = [call() for call in calls]
    assert expected[0] == expected[1] == expected[3] == 100
    start = threading.Barrier(4)
    failures = []
    results = [[] for _ in calls]

    def reporter(index):
        start.wait()
        for _ in range(40):
            try:
                results[index].append(calls[index]())
            except RuntimeError as error:
                failures.append(str(error))

    threads = [threading.Thread(target=reporter, args=(index,)) for index in range(len(calls))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert set(failures) <= {"Already borrowed"}
    for index, answers in enumerate(results):
        assert set(answers) <= {expected[index]}
    assert sum(map(len, results)) + len(failures) == 160


@pytest.mark.skipif(not FREE_THREADED, reason="threads overlap inside calls only without the GIL")
def test_concurrent_calls_fail_only_with_borrow_errors():
    cm = CoverageMap.from_dict(big_document(), buffering=True)
    expected_schema = cm.get_schema()
    start = threading.Barrier(3)
    failures = []
    recorded = []
    schemas_ok = []

    def reader():
        start.wait()
        for _ in range(60):
            try:
                schemas_ok.append(cm.get_schema() == expected_schema)
                cm.get_options()
            except RuntimeError as error:
                failures.append(str(error))

    def writer(tag):
        start.wait()
        for i in range(3000):
            try:
                cm.record_error("POST", f"/{tag}/{i}", "m")
                recorded.append((tag, i))
            except RuntimeError as error:
                failures.append(str(error))

    threads = [threading.Thread(target=reader), threading.Thread(target=writer, args=("a",)),
               threading.Thread(target=writer, args=("b",))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert set(failures) <= CONFLICTS
    assert all(schemas_ok)
    # Every successful recording is buffered exactly once, none invented.
    drained = cm.drain_errors()
    assert sorted(entry["path"] for entry in drained) == sorted(f"/{tag}/{i}" for tag, i in recorded)


@pytest.mark.skipif(not FREE_THREADED, reason="threads overlap inside calls only without the GIL")
def test_documents_load_in_parallel(tmp_path):
    import json

    documents = [big_document(50 + i) for i in range(4)]
    paths = []
    for i, document in enumerate(documents):
        path = tmp_path / f"spec{i}.json"
        path.write_text(json.dumps(document))
        paths.append(path)
    start = threading.Barrier(8)
    results = {}

    def load(index):
        start.wait()
        if index % 2:
            cm = CoverageMap.from_path(str(paths[index // 2]), buffering=True)
        else:
            cm = CoverageMap.from_dict(documents[index // 2], buffering=True)
        results[index] = cm.get_schema()

    threads = [threading.Thread(target=load, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(results) == 8
    for index, schema in results.items():
        assert schema == results[index - index % 2]
        assert len(schema["paths"]) == 50 + index // 2
