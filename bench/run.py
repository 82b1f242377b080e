"""Python-level benchmark: veldmark_tessaly beside its peers, measured side by side in one run.

Set up (the peers are the `bench` extra):

    python3 -m venv .venv && .venv/bin/pip install '.[bench]'
    .venv/bin/python bench/run.py               # every section
    .venv/bin/python bench/run.py record capture  # only the named sections

Sections: `stripe` (from_path vs PyYAML CSafeLoader, time and peak RSS of each in its own child
process), `kubernetes` (from_path vs json.loads), `patterns` (from_dict of a document whose bodies
reach 100 broken patterns through references vs the same document with sound ones), `body` (peak RSS of recording one 100 MB JSON
body of 50 million numbers, against a process that only holds the body), `record` (record() on a mix of path/query
parameters, JSON bodies and JSON responses of the Kubernetes document vs validating the same bodies
with precompiled jsonschema_rs validators), `capture` (tracked vs untracked: flask test client,
httpx MockTransport, requests against a local server; the extra time split into reading the
library's objects, measured with a buffering map that only queues them, and recording them),
`threads` (2, 4 and 8 threads each recording into its own map vs one thread, beside 8 processes
doing the same and a pure-Python loop on 8 threads, which show what the machine and its other
load allow; meaningful under the free-threaded interpreter: build a `.venv-ft` with
`$(scripts/freethreaded-python.sh)` and run the script with it) and `queue` (buffered record plus
applying the queue vs recording directly).

The real OpenAPI documents are looked up in the `specs` folder of the nearest `shared` above this folder (or `$VT_SPECS`);
the sections that need one skip cleanly when it is absent. Every figure is a ratio against a peer
measured in the same run, so the numbers travel between machines better than the absolute times.
"""

from __future__ import annotations

import gc
import json
import os
import pathlib
import subprocess
import sys
import threading
import time
from types import SimpleNamespace

HERE = pathlib.Path(__file__).resolve().parent


def find_specs():
    if "VT_SPECS" in os.environ:
        return pathlib.Path(os.environ["VT_SPECS"])
    # The shared documents sit beside the checkout (or beside the folder of worktrees).
    for parent in HERE.parents:
        if (parent / "shared" / "specs").is_dir():
            return parent / "shared" / "specs"
    return HERE.parent.parent / "shared" / "specs"


SPECS = find_specs()
STRIPE = SPECS / "stripe-2023-09-12.spec3.openapi3.0.yaml"
KUBERNETES = SPECS / "kubernetes-v1.12.2.swagger2.0.json"


def best_of(fn, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        gc.collect()
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def skip(section, why):
    print(f"{section}: skipped ({why})")


def child(code, *args):
    """Runs `code` in a fresh interpreter; it prints one JSON line with "seconds"; the peak RSS of
    the child is added from its own rusage."""
    prelude = "import json, resource, sys, time\n"
    epilogue = (
        "\nresult['peak_rss_mb'] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024\n"
        "print(json.dumps(result))\n"
    )
    out = subprocess.run(
        [sys.executable, "-c", prelude + code + epilogue, *map(str, args)],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


# --- loading -------------------------------------------------------------------------------


def bench_stripe():
    if not STRIPE.exists():
        return skip("stripe", f"{STRIPE} absent")
    try:
        import yaml  # noqa: F401
    except ImportError:
        return skip("stripe", "PyYAML missing")
    idle = child("result = {'seconds': 0.0}\n")
    parse = child(
        "import yaml\n"
        "start = time.perf_counter()\n"
        "with open(sys.argv[1], 'rb') as f: data = yaml.load(f, Loader=yaml.CSafeLoader)\n"
        "result = {'seconds': time.perf_counter() - start}\n",
        STRIPE,
    )
    load = child(
        "import veldmark_tessaly\n"
        "start = time.perf_counter()\n"
        "cm = veldmark_tessaly.CoverageMap.from_path(sys.argv[1])\n"
        "result = {'seconds': time.perf_counter() - start}\n",
        STRIPE,
    )
    print(f"stripe: from_path {load['seconds']:.2f} s vs CSafeLoader {parse['seconds']:.2f} s "
          f"= {load['seconds'] / parse['seconds']:.2f}x")
    print(f"stripe: peak RSS from_path {load['peak_rss_mb']:.0f} MB vs parse-only {parse['peak_rss_mb']:.0f} MB "
          f"= {load['peak_rss_mb'] / parse['peak_rss_mb']:.2f}x (idle interpreter {idle['peak_rss_mb']:.0f} MB)")


def bench_kubernetes():
    if not KUBERNETES.exists():
        return skip("kubernetes", f"{KUBERNETES} absent")
    import veldmark_tessaly

    def parse():
        json.loads(KUBERNETES.read_bytes())

    kept = []

    def load():
        # Kept past the timing: tearing a map down is not part of loading it.
        kept.append(veldmark_tessaly.CoverageMap.from_path(KUBERNETES))

    parse_s = best_of(parse)
    load_s = best_of(load)
    kept.clear()
    print(f"kubernetes: from_path {load_s * 1e3:.0f} ms vs json.loads {parse_s * 1e3:.0f} ms = {load_s / parse_s:.2f}x")


def broken_patterns_document(pattern, operations=1000, components=100):
    """Every request body reaches, through one shared component, `components` components whose
    pattern is `pattern`: with "[" a document whose patterns the meta-schema check never sees."""
    schemas = {f"C{i}": {"type": "string", "pattern": pattern} for i in range(components)}
    schemas["Q"] = {"type": "object", "properties": {f"p{i}": {"$ref": f"#/components/schemas/C{i}"}
                                                     for i in range(components)}}
    paths = {
        f"/p{i}": {"post": {"requestBody": {"content": {"application/json": {"schema": {
            "description": str(i), "allOf": [{"$ref": "#/components/schemas/Q"}]}}}}, "responses": {}}}
        for i in range(operations)
    }
    return {"openapi": "3.0.3", "paths": paths, "components": {"schemas": schemas}}


def bench_patterns():
    import veldmark_tessaly

    timings = {}
    for label, pattern in (("sound", "^a"), ("broken", "[")):
        document = broken_patterns_document(pattern)
        timings[label] = best_of(lambda: veldmark_tessaly.CoverageMap.from_dict(document))
    print(f"patterns: from_dict with 100 broken patterns behind references {timings['broken'] * 1e3:.0f} ms "
          f"vs the same with sound ones {timings['sound'] * 1e3:.0f} ms = {timings['broken'] / timings['sound']:.2f}x")


# --- one large body ------------------------------------------------------------------------

BODY_DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "bench", "version": "1"},
    "paths": {
        "/items": {
            "post": {
                "requestBody": {
                    "content": {"application/json": {"schema": {"type": "array", "items": {"type": "integer"}}}}
                },
                "responses": {"204": {"description": "stored"}},
            }
        }
    },
}


def bench_body():
    count = 50_000_000
    make = f"body = b'[' + b'1,' * ({count} - 1) + b'1]'\n"
    held = child(make + "result = {'seconds': 0.0, 'size': len(body)}\n")
    recorded = child(
        make + "import veldmark_tessaly\n"
        "from types import SimpleNamespace as N\n"
        f"cm = veldmark_tessaly.CoverageMap.from_dict({BODY_DOCUMENT!r})\n"
        "request = N(method='POST', url='http://api.test/items', headers={'Content-Type': 'application/json'}, "
        "body=body)\n"
        "response = N(status_code=204, elapsed=0.001, body=None, headers={})\n"
        "start = time.perf_counter()\n"
        "cm.record(request, response, 1.0)\n"
        "result = {'seconds': time.perf_counter() - start}\n"
    )
    size_mb = held["size"] / 2**20
    extra = recorded["peak_rss_mb"] - held["peak_rss_mb"]
    print(f"body: record() of a {size_mb:.0f} MB body of {count:,} numbers in {recorded['seconds']:.2f} s, "
          f"peak RSS {extra:.0f} MB above holding the body = {extra / size_mb:.1f}x its size")


# --- a realistic recording mix ---------------------------------------------------------------


def resolve(document, schema):
    seen = 0
    while isinstance(schema, dict) and "$ref" in schema and seen < 32:
        pointer = schema["$ref"].lstrip("#/").split("/")
        schema = document
        for part in pointer:
            schema = schema[part.replace("~1", "/").replace("~0", "~")]
        seen += 1
    return schema


def example(document, schema, depth=0):
    """A plausible instance of `schema`: every property down to a few levels, one array item."""
    schema = resolve(document, schema)
    if not isinstance(schema, dict):
        return None
    if "enum" in schema:
        return schema["enum"][0]
    kind = schema.get("type")
    if kind == "object" or "properties" in schema:
        if depth >= 4:
            return {}
        return {
            name: example(document, sub, depth + 1)
            for name, sub in schema.get("properties", {}).items()
            if depth < 2 or name in schema.get("required", ()) or len(name) % 2 == 0
        }
    if kind == "array":
        return [] if depth >= 4 else [example(document, schema.get("items", {}), depth + 1)]
    if kind == "integer":
        return 3
    if kind == "number":
        return 1.5
    if kind == "boolean":
        return True
    if schema.get("format") == "date-time":
        return "2024-01-02T03:04:05Z"
    return "web-1"


QUERY_VALUES = {"string": "app%3Dweb", "integer": "10", "boolean": "true"}


def kubernetes_mix(document, limit=120):
    """Interactions against operations with path and query parameters, JSON request bodies and
    JSON responses, and the (schema, body) pairs a validator would check for the same traffic."""
    mix = []
    checks = []
    for path, item in sorted(document["paths"].items()):
        shared = item.get("parameters", [])
        for method in ("get", "post", "put", "delete"):
            op = item.get(method)
            if not op:
                continue
            params = [resolve(document, p) for p in shared + op.get("parameters", [])]
            url = path
            query = []
            body = None
            body_schema = None
            for p in params:
                if p.get("in") == "path":
                    url = url.replace("{" + p["name"] + "}", "default")
                elif p.get("in") == "query" and p.get("type") in QUERY_VALUES:
                    query.append(f"{p['name']}={QUERY_VALUES[p['type']]}")
                elif p.get("in") == "body":
                    body_schema = p.get("schema")
                    body = example(document, body_schema)
            ok = op.get("responses", {}).get("200", {})
            response_schema = ok.get("schema")
            if response_schema is None or (method in ("post", "put") and body is None):
                continue
            response = example(document, response_schema)
            request_bytes = json.dumps(body).encode() if body is not None else None
            response_bytes = json.dumps(response).encode()
            mix.append(
                (
                    SimpleNamespace(
                        method=method.upper(),
                        url="http://k8s.test" + url + ("?" + "&".join(query) if query else ""),
                        headers={"Content-Type": "application/json"} if body is not None else {},
                        body=request_bytes,
                    ),
                    SimpleNamespace(
                        status_code=200,
                        elapsed=0.001,
                        body=response_bytes,
                        headers={"Content-Type": "application/json"},
                    ),
                )
            )
            checks.append(([(body_schema, request_bytes)] if body_schema is not None else [])
                          + [(response_schema, response_bytes)])
    step = max(1, len(mix) // limit)
    return mix[::step][:limit], [pair for pairs in checks[::step][:limit] for pair in pairs]


def bench_record():
    if not KUBERNETES.exists():
        return skip("record", f"{KUBERNETES} absent")
    try:
        import jsonschema_rs
    except ImportError:
        return skip("record", "jsonschema_rs missing")
    import veldmark_tessaly

    document = json.loads(KUBERNETES.read_text())
    mix, checks = kubernetes_mix(document)
    cm = veldmark_tessaly.CoverageMap.from_path(KUBERNETES)
    rounds = 10

    def record():
        for _ in range(rounds):
            for request, response in mix:
                cm.record(request, response, 1.0)

    # One validator per distinct schema, compiled before timing; each body is parsed from its bytes
    # as record() has to do too.
    compiled = {}
    pairs = []
    for schema, body in checks:
        key = json.dumps(schema, sort_keys=True)
        if key not in compiled:
            compiled[key] = jsonschema_rs.Draft4Validator(
                {**schema, "definitions": document["definitions"]}, validate_formats=False
            )
        pairs.append((compiled[key], body))

    def validate():
        for _ in range(rounds):
            for validator, body in pairs:
                validator.is_valid(json.loads(body))

    record()  # warm: first traces allocate counters
    n = rounds * len(mix)
    record_s = best_of(record)
    validate_s = best_of(validate)
    print(f"record: {n / record_s:,.0f} interactions/s ({record_s / n * 1e6:.1f} us each) over {len(mix)} "
          f"Kubernetes interactions; jsonschema_rs on the same {len(pairs)} bodies per round: "
          f"{validate_s / n * 1e6:.1f} us per interaction = record {record_s / validate_s:.1f}x slower")


# --- capture overhead ------------------------------------------------------------------------

CAPTURE_DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "bench", "version": "1"},
    "paths": {
        "/items/{id}": {
            "get": {
                "parameters": [
                    {"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}},
                    {"name": "fields", "in": "query", "schema": {"type": "string"}},
                ],
                "responses": {
                    "200": {
                        "description": "ok",
                        "content": {
                            "application/json": {
                                "schema": {
                                    "type": "object",
                                    "properties": {
                                        "id": {"type": "integer"},
                                        "name": {"type": "string"},
                                        "tags": {"type": "array", "items": {"type": "string"}},
                                    },
                                }
                            }
                        },
                    }
                },
            }
        }
    },
}
CAPTURE_BODY = json.dumps({"id": 7, "name": "seven", "tags": ["a", "b"]}).encode()


def overhead(name, plain, tracked, buffered, calls):
    """`buffered` is tracked by a buffering map, which only queues what the hook read: against
    `plain` it shows what reading the library's objects costs, against `tracked` what recording
    (tracing) them does."""

    def run(client):
        def go():
            for _ in range(calls):
                client()

        return go

    for client in (plain, tracked, buffered):
        run(client)()
    plain_s = min(best_of(run(plain)), best_of(run(plain)))
    tracked_s = min(best_of(run(tracked)), best_of(run(tracked)))
    buffered_s = min(best_of(run(buffered)), best_of(run(buffered)))
    print(f"capture {name}: untracked {plain_s / calls * 1e6:.1f} us, tracked {tracked_s / calls * 1e6:.1f} us "
          f"per request = +{(tracked_s / plain_s - 1) * 100:.0f}% (reading the objects "
          f"+{(buffered_s - plain_s) / calls * 1e6:.1f} us, recording them +{(tracked_s - buffered_s) / calls * 1e6:.1f} us)")


def bench_capture():
    import veldmark_tessaly

    try:
        import flask
    except ImportError:
        skip("capture flask", "flask missing")
    else:
        app = flask.Flask("bench")

        @app.get("/items/<int:item_id>")
        def item(item_id):
            return flask.Response(CAPTURE_BODY, content_type="application/json")

        cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
        queue = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT, buffering=True)
        plain = app.test_client()
        tracked = cm.flask.track_client(app.test_client())
        buffered = queue.flask.track_client(app.test_client())
        overhead("flask test client", lambda: plain.get("/items/7?fields=name"),
                 lambda: tracked.get("/items/7?fields=name"), lambda: buffered.get("/items/7?fields=name"), 2000)

    try:
        import httpx
    except ImportError:
        skip("capture httpx", "httpx missing")
    else:
        def handler(request):
            # A streamed body, as a real transport gives.
            return httpx.Response(200, content=iter([CAPTURE_BODY]), headers={"Content-Type": "application/json"})

        cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
        queue = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT, buffering=True)
        plain = httpx.Client(transport=httpx.MockTransport(handler))
        tracked = cm.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler)))
        buffered = queue.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler)))
        url = "http://api.test/items/7?fields=name"
        overhead("httpx MockTransport", lambda: plain.get(url), lambda: tracked.get(url), lambda: buffered.get(url), 2000)

    try:
        import requests
    except ImportError:
        skip("capture requests", "requests missing")
    else:
        from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True  # headers and body go out in two writes

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(CAPTURE_BODY)))
                self.end_headers()
                self.wfile.write(CAPTURE_BODY)

            def log_message(self, *args):
                pass

        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
            queue = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT, buffering=True)
            plain = requests.Session()
            tracked = cm.requests.track_session(requests.Session())
            buffered = queue.requests.track_session(requests.Session())
            url = f"http://127.0.0.1:{server.server_address[1]}/items/7?fields=name"
            overhead("requests local server", lambda: plain.get(url), lambda: tracked.get(url),
                     lambda: buffered.get(url), 500)
        finally:
            server.shutdown()
            server.server_close()


# --- threads and buffering -------------------------------------------------------------------


def capture_exchange():
    # Built afresh on every call (the body and the float too, which a literal or the module's
    # constant would share): each thread of the threads section owns its objects, as each thread
    # of a test run does. A shared object would measure the interpreter's reference counting of
    # one object from many threads instead.
    request = SimpleNamespace(method="GET", url="http://api.test/items/7?fields=name", headers={}, body=None)
    response = SimpleNamespace(status_code=200, elapsed=float("0.001"), body=bytes(bytearray(CAPTURE_BODY)),
                               headers={"Content-Type": "application/json"})
    return request, response


THREAD_CALLS = 20000


def record_after(barrier):
    """Records THREAD_CALLS interactions into a map of its own once every party has reached the
    barrier; returns the CPU seconds this thread spent on them."""
    import veldmark_tessaly

    cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
    request, response = capture_exchange()
    barrier.wait()
    start = time.thread_time()
    for _ in range(THREAD_CALLS):
        cm.record(request, response, 1.0)
    return time.thread_time() - start


def spin_after(barrier):
    barrier.wait()
    start = time.thread_time()
    total = 0
    for i in range(THREAD_CALLS * 50):
        total += i
    return time.thread_time() - start


def on_threads(task, count):
    """Wall seconds from the moment all `count` threads are ready until the last one is done (the
    threads are started, and their maps built, before the clock starts: starting threads on a
    loaded machine can take longer than the work), and the mean CPU seconds of one thread."""
    barrier = threading.Barrier(count + 1, timeout=120)
    cpu = [0.0] * count

    def body(index):
        cpu[index] = task(barrier)

    workers = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for w in workers:
        w.start()
    barrier.wait()
    start = time.perf_counter()
    for w in workers:
        w.join()
    return time.perf_counter() - start, sum(cpu) / count


def in_process(task, barrier, results):
    results.put(task(barrier))


def on_processes(task, count):
    """The same with one thread in each of `count` processes: nothing is shared between them, so
    this is what the machine and its other load allow for the same work."""
    import multiprocessing

    context = multiprocessing.get_context("spawn")
    barrier = context.Barrier(count + 1, timeout=120)
    results = context.Queue()
    workers = [context.Process(target=in_process, args=(task, barrier, results)) for _ in range(count)]
    for w in workers:
        w.start()
    barrier.wait()
    start = time.perf_counter()
    cpu = [results.get(timeout=120) for _ in range(count)]
    wall = time.perf_counter() - start
    for w in workers:
        w.join()
    return wall, sum(cpu) / count


def bench_threads():
    free = hasattr(sys, "_is_gil_enabled") and not sys._is_gil_enabled()
    counts = (1, 2, 4, 8)

    def best(runner, task, count, rounds=3):
        return min((runner(task, count) for _ in range(rounds)), key=lambda r: r[0])

    on_threads(record_after, 1)
    # Alternating rounds, so that a change in the machine's other load touches every count alike.
    walls = {count: [] for count in counts}
    cpus = {count: [] for count in counts}
    for _ in range(3):
        for count in counts:
            wall, cpu = on_threads(record_after, count)
            walls[count].append(wall)
            cpus[count].append(cpu)
    one = min(walls[1])
    scaling = "  ".join(f"{c}: {c * one / min(walls[c]):.2f}x" for c in counts[1:])
    cpu_growth = min(cpus[8]) / min(cpus[1])
    processes = 8 * one / best(on_processes, record_after, 8)[0]
    spin_one, spin_eight = best(on_threads, spin_after, 1), best(on_threads, spin_after, 8)
    spin = 8 * spin_one[0] / spin_eight[0]
    note = "" if free else " (GIL build: run under the free-threaded interpreter for the real figure)"
    # The loop shares nothing, so the growth of its CPU time is the hardware's own (clock rates
    # falling as more cores work, caches shared with other virtual machines); beyond that growth
    # is contention.
    print(f"threads: each thread its own map, throughput against one thread{note}: {scaling}; CPU time per "
          f"interaction at 8 threads {cpu_growth:.2f}x that at one; peers on the same machine now: 8 processes "
          f"recording {processes:.2f}x, a pure-Python loop on 8 threads {spin:.2f}x (its CPU time "
          f"{spin_eight[1] / spin_one[1]:.2f}x)")


def bench_queue():
    import veldmark_tessaly

    request, response = capture_exchange()
    calls = 20000

    def direct():
        cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
        start = time.perf_counter()
        for _ in range(calls):
            cm.record(request, response, 1.0)
        return time.perf_counter() - start, 0.0

    def buffered():
        cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT, buffering=True)
        start = time.perf_counter()
        for _ in range(calls):
            cm.record(request, response, 1.0)
        queued = time.perf_counter() - start
        start = time.perf_counter()
        cm.statistic()  # applies the queue
        return queued, time.perf_counter() - start

    direct()
    d = min(direct()[0] for _ in range(3))
    q, a = min((buffered() for _ in range(3)), key=lambda t: t[0] + t[1])
    print(f"queue: direct record {d / calls * 1e6:.2f} us; buffered record {q / calls * 1e6:.2f} us + apply "
          f"{a / calls * 1e6:.2f} us per interaction = apply {a / d:.2f}x direct, total {(q + a) / d:.2f}x")


SECTIONS = {
    "stripe": bench_stripe,
    "kubernetes": bench_kubernetes,
    "patterns": bench_patterns,
    "body": bench_body,
    "record": bench_record,
    "capture": bench_capture,
    "threads": bench_threads,
    "queue": bench_queue,
}


def main(argv):
    names = argv or list(SECTIONS)
    unknown = [n for n in names if n not in SECTIONS]
    if unknown:
        sys.exit(f"unknown sections {unknown}; choose among {list(SECTIONS)}")
    print(f"python {sys.version.split()[0]}{' free-threaded' if getattr(sys, '_is_gil_enabled', lambda: True)() is False else ''}")
    for name in names:
        SECTIONS[name]()
        sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1:])
