"""Python-level benchmark: veldmark_tessaly beside its peers, measured side by side in one run.

Set up (the peers are the `bench` extra):

    python3 -m venv .venv && .venv/bin/pip install '.[bench]'
    .venv/bin/python bench/run.py               # every section
    .venv/bin/python bench/run.py record capture  # only the named sections

Sections: `stripe` (from_path vs PyYAML CSafeLoader), `kubernetes` (from_path vs json.loads),
`stripe-json` (the Stripe document written out as JSON, from_path vs json.loads): each load and
its peer in fresh child processes, interleaved round by round, with wall time, processor time
(user + system time of all the process's threads) and peak RSS, and the load once more held to one
CPU (`os.sched_setaffinity`), as a worker of a multi-process test run may be; `small` (the small
real documents, from_path vs json.loads, processor time); `patterns` (from_dict of a document whose
bodies reach 100 broken patterns through references vs the same document with sound ones); `body`
(peak RSS of recording one 100 MB JSON body of 50 million numbers, against a process that only
holds the body); `record` (record() on a mix of path/query parameters, JSON bodies and JSON
responses of the Kubernetes document vs validating the same bodies with precompiled jsonschema_rs
validators); `bodies` (record() of Stripe list responses of 20 to 50 objects each, half of them
with values of the wrong type, vs jsonschema_rs validating the same bodies, processor time);
`capture` (processor time per request of the flask test client, httpx MockTransport and requests
against a local server in a process of its own: untracked, with a plain Python hook or wrapper that
reads what the recorder reads and records nothing (the floor: our own cost is tracked minus that),
tracked, and tracked by a buffering map that only queues what the hook read, which splits the rest
into reading the library's objects and recording them; medians of many short rounds, the variants
in an order that rotates from round to round); `threads` (2, 4 and 8 threads each recording into its own
map vs one thread, beside 8 processes doing the same and a pure-Python loop on 8 threads, which
show what the machine and its other load allow; meaningful under the free-threaded interpreter:
build a `.venv-ft` with `$(scripts/freethreaded-python.sh)` and run the script with it) and `queue`
(buffered record plus applying the queue vs recording directly).

The real OpenAPI documents are looked up in the `specs` folder of the nearest `shared` above this folder (or `$VT_SPECS`);
the sections that need one skip cleanly when it is absent. Every figure is a ratio against a peer
measured in the same run, so the numbers travel between machines better than the absolute times.
"""

from __future__ import annotations

import gc
import json
import os
import pathlib
import random
import re
import resource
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


# A child's own peak resident size: the kernel's high-water mark of this process. (ru_maxrss would
# carry over the peak of the process that forked it, here the benchmark itself.)
PEAK_RSS_MB = """
def peak_rss_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0
"""


def child(code, *args):
    """Runs `code` in a fresh interpreter; it prints one JSON line with "seconds"; the peak RSS of
    the child is added from its own high-water mark."""
    prelude = "import json, resource, sys, time\n" + PEAK_RSS_MB
    epilogue = "\nresult['peak_rss_mb'] = peak_rss_mb()\nprint(json.dumps(result))\n"
    out = subprocess.run(
        [sys.executable, "-c", prelude + code + epilogue, *map(str, args)],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


# --- loading -------------------------------------------------------------------------------

# One load or parse in a fresh interpreter, measured from after the imports: wall time, processor
# time (user + system time of every thread of the process, those that ended too) and the peak RSS
# of the whole child. With "pin" the child holds itself to one CPU first, as a worker of a
# multi-process test run may be.
LOAD_CHILD = PEAK_RSS_MB + """
import os, sys, time
what, path, pin = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
if pin:
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
if what == "from_path":
    import veldmark_tessaly
    def run():
        return veldmark_tessaly.CoverageMap.from_path(path)
elif what == "yaml":
    import yaml
    def run():
        with open(path, "rb") as f:
            return yaml.load(f, Loader=yaml.CSafeLoader)
else:
    import json
    def run():
        with open(path, "rb") as f:
            return json.loads(f.read())
wall, cpu = time.perf_counter(), time.process_time()
kept = run()  # kept past the timing: tearing down is not part of loading
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
print(f"{wall} {cpu} {peak_rss_mb()}")
"""


def load_child(what, path, pin=False):
    out = subprocess.run([sys.executable, "-c", LOAD_CHILD, what, str(path), "1" if pin else "0"],
                         check=True, capture_output=True, text=True)
    wall, cpu, peak = map(float, out.stdout.split())
    return SimpleNamespace(wall=wall, cpu=cpu, peak=peak)


def compare_loads(name, path, peer, peer_label, rounds=5):
    """from_path against `peer` ("yaml" or "json") on the same file, each in fresh processes,
    the three variants interleaved round by round so that a change in the machine's other load
    touches each alike. Figures are the best of the rounds; the spread is the range of the
    per-round ratios of processor time, which says how noisy the run was."""
    runs = {"peer": [], "load": [], "pinned": []}
    for _ in range(rounds):
        runs["peer"].append(load_child(peer, path))
        runs["load"].append(load_child("from_path", path))
        runs["pinned"].append(load_child("from_path", path, pin=True))
    best = {k: SimpleNamespace(wall=min(r.wall for r in v), cpu=min(r.cpu for r in v), peak=min(r.peak for r in v))
            for k, v in runs.items()}
    p, load, pinned = best["peer"], best["load"], best["pinned"]
    spread = sorted(l.cpu / q.cpu for l, q in zip(runs["load"], runs["peer"]))
    print(f"{name}: from_path processor {load.cpu * 1e3:.0f} ms, wall {load.wall * 1e3:.0f} ms; {peer_label} "
          f"processor {p.cpu * 1e3:.0f} ms, wall {p.wall * 1e3:.0f} ms = processor {load.cpu / p.cpu:.2f}x, wall "
          f"{load.wall / p.wall:.2f}x (per-round processor ratios {spread[0]:.2f}-{spread[-1]:.2f}x over {rounds} "
          f"rounds)")
    print(f"{name}: held to one CPU: from_path processor {pinned.cpu * 1e3:.0f} ms, wall {pinned.wall * 1e3:.0f} ms "
          f"= processor {pinned.cpu / p.cpu:.2f}x, wall {pinned.wall / p.wall:.2f}x {peer_label}")
    print(f"{name}: peak RSS from_path {load.peak:.0f} MB vs {peer_label} {p.peak:.0f} MB = {load.peak / p.peak:.2f}x")


def bench_stripe():
    if not STRIPE.exists():
        return skip("stripe", f"{STRIPE} absent")
    try:
        import yaml  # noqa: F401
    except ImportError:
        return skip("stripe", "PyYAML missing")
    compare_loads("stripe", STRIPE, "yaml", "CSafeLoader")


def bench_kubernetes():
    if not KUBERNETES.exists():
        return skip("kubernetes", f"{KUBERNETES} absent")
    compare_loads("kubernetes", KUBERNETES, "json", "json.loads")


def bench_stripe_json():
    """The Stripe document written out as JSON: a densely cross-referenced description read by
    the JSON reader, against json.loads."""
    if not STRIPE.exists():
        return skip("stripe-json", f"{STRIPE} absent")
    try:
        import yaml
    except ImportError:
        return skip("stripe-json", "PyYAML missing")
    import tempfile

    with open(STRIPE, "rb") as f:
        document = yaml.load(f, Loader=yaml.CSafeLoader)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "stripe.json"
        path.write_text(json.dumps(document))
        compare_loads("stripe-json", path, "json", "json.loads")


def bench_small():
    """The small real documents, each written out as JSON: processor time of from_path against
    json.loads of the same file, in this process (each load takes a few milliseconds, so many are
    timed, interleaved)."""
    import tempfile

    import veldmark_tessaly

    try:
        import yaml
    except ImportError:
        yaml = None
    ratios = []
    rounds = 200
    with tempfile.TemporaryDirectory() as folder:
        for source in sorted(SPECS.glob("v*.*")):
            if source.suffix == ".json":
                text = source.read_text()
            elif yaml is not None:
                text = json.dumps(yaml.safe_load(source.read_text()))
            else:
                continue
            path = pathlib.Path(folder) / (source.stem + ".json")
            path.write_text(text)

            def parse():
                for _ in range(rounds):
                    json.loads(path.read_bytes())

            def load():
                for _ in range(rounds):
                    veldmark_tessaly.CoverageMap.from_path(path)

            parse_s, load_s = float("inf"), float("inf")
            for _ in range(3):
                parse_s = min(parse_s, cpu_of(parse))
                load_s = min(load_s, cpu_of(load))
            ratios.append((load_s / parse_s, source.name, load_s / rounds, parse_s / rounds))
    if not ratios:
        return skip("small", "no small documents")
    for ratio, name, load_s, parse_s in ratios:
        print(f"small: {name}: from_path processor {load_s * 1e6:.0f} us vs json.loads {parse_s * 1e6:.0f} us "
              f"= {ratio:.1f}x")
    ordered = sorted(r[0] for r in ratios)
    print(f"small: median {ordered[len(ordered) // 2]:.1f}x json.loads over {len(ordered)} documents")


def cpu_of(fn):
    gc.collect()
    start = time.process_time()
    fn()
    return time.process_time() - start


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


# --- body-heavy recording -------------------------------------------------------------------


def full_instance(document, schema, rng, depth=0):
    """A random instance of `schema` as a list endpoint would return it: most properties of every
    object down to four levels of objects (arrays do not count as a level), one or two items per
    inner array, a few keys in maps, a random branch of an "anyOf" or "oneOf" (the first below
    the second level), never null."""
    schema = resolve(document, schema)
    if not isinstance(schema, dict):
        return None
    for alternatives in ("anyOf", "oneOf"):
        if schema.get(alternatives):
            branches = schema[alternatives]
            return full_instance(document, rng.choice(branches) if depth < 2 else branches[0], rng, depth)
    if schema.get("allOf"):
        return full_instance(document, schema["allOf"][0], rng, depth)
    if "enum" in schema:
        return rng.choice([v for v in schema["enum"] if v is not None] or [""])
    kind = schema.get("type")
    if kind == "object" or "properties" in schema:
        properties = schema.get("properties")
        required = schema.get("required", ())
        if properties is None:
            extra = schema.get("additionalProperties")
            if isinstance(extra, dict) and depth < 4:
                return {f"key{i}": full_instance(document, extra, rng, depth + 1) for i in range(rng.randint(1, 3))}
            return {}
        return {name: full_instance(document, sub, rng, depth + 1) for name, sub in properties.items()
                if name in required or (depth < 4 and rng.random() < 0.8)}
    if kind == "array":
        return [] if depth >= 4 else [full_instance(document, schema.get("items", {}), rng, depth)
                                      for _ in range(rng.randint(1, 2))]
    if kind == "integer":
        return rng.randint(0, 1000)
    if kind == "number":
        return rng.random() * 100
    if kind == "boolean":
        return rng.random() < 0.5
    literal = re.match(r"\^([\w/]+)", schema.get("pattern", ""))
    if literal:  # such as the "^/v1/charges" of a list's url
        return literal.group(1)
    return rng.choice(("acct_1", "usd", "web-1", "default", "a description"))


def spoil(value, rng, count):
    """Replaces `count` random scalars of `value` with values of another type."""
    leaves = []

    def collect(node):
        items = node.items() if isinstance(node, dict) else enumerate(node) if isinstance(node, list) else ()
        for key, child in items:
            if isinstance(child, (dict, list)):
                collect(child)
            else:
                leaves.append((node, key, child))

    collect(value)
    for node, key, old in rng.sample(leaves, min(count, len(leaves))):
        node[key] = "not a number" if isinstance(old, (int, float)) and not isinstance(old, bool) else 17


def stripe_bodies(document, endpoints=30, seed=7):
    """GETs of list endpoints, each answered with 20 to 50 objects; every other response carries a
    few values of the wrong type. Returns the interactions and, for each, the response schema and
    body."""
    rng = random.Random(seed)
    candidates = []
    for path, item in sorted(document["paths"].items()):
        responses = (item.get("get") or {}).get("responses", {})
        schema = responses.get("200", {}).get("content", {}).get("application/json", {}).get("schema", {})
        if schema.get("properties", {}).get("data", {}).get("type") == "array":
            candidates.append((path, schema))
    chosen = candidates[:: max(1, len(candidates) // endpoints)][:endpoints]
    mix, checks = [], []
    for index, (path, schema) in enumerate(chosen):
        body = full_instance(document, schema, rng)
        listed = schema["properties"]["data"]["items"]
        body["data"] = [full_instance(document, listed, rng, 1) for _ in range(rng.randint(20, 50))]
        if index % 2:
            for item in rng.sample(body["data"], 3):
                spoil(item, rng, 2)
        raw = json.dumps(body).encode()
        url = "https://api.stripe.com" + re.sub(r"\{[^}]*\}", "id_1", path) + "?limit=50"
        mix.append((
            SimpleNamespace(method="GET", url=url, headers={}, body=None),
            SimpleNamespace(status_code=200, elapsed=0.001, body=raw, headers={"Content-Type": "application/json"}),
        ))
        checks.append((schema, raw))
    return mix, checks


def bench_bodies():
    if not STRIPE.exists():
        return skip("bodies", f"{STRIPE} absent")
    try:
        import jsonschema_rs
        import yaml
    except ImportError:
        return skip("bodies", "jsonschema_rs or PyYAML missing")
    import veldmark_tessaly

    with open(STRIPE, "rb") as f:
        document = yaml.load(f, Loader=yaml.CSafeLoader)
    mix, checks = stripe_bodies(document)
    cm = veldmark_tessaly.CoverageMap.from_path(STRIPE)
    pairs = [(jsonschema_rs.Draft4Validator({**schema, "components": document["components"]}, validate_formats=False),
              body) for schema, body in checks]
    invalid = sum(not validator.is_valid(json.loads(body)) for validator, body in pairs)

    def record():
        for request, response in mix:
            cm.record(request, response, 1.0)

    def validate():
        for validator, body in pairs:
            validator.is_valid(json.loads(body))

    record()  # warm: first traces allocate counters
    record_s, validate_s, ratios = float("inf"), float("inf"), []
    for _ in range(5):
        r, v = cpu_of(record), cpu_of(validate)
        ratios.append(r / v)
        record_s, validate_s = min(record_s, r), min(validate_s, v)
    ratios.sort()
    reached = cm.statistic()["response_keywords"]
    size = sum(len(body) for _, body in checks) / len(checks) / 1024
    print(f"bodies: record() {record_s / len(mix) * 1e3:.2f} ms per interaction over {len(mix)} Stripe list "
          f"responses (mean {size:.0f} KiB, {invalid} invalid for jsonschema_rs, response keywords reached "
          f"{reached['reached']} of {reached['total']}); jsonschema_rs is_valid(json.loads) on the same bodies "
          f"{validate_s / len(mix) * 1e3:.2f} ms = record {record_s / validate_s:.2f}x (processor time, per round "
          f"{ratios[0]:.2f}-{ratios[-1]:.2f}x)")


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


def overhead(name, clients, calls, rounds=60):
    """Processor time per request of each client: `plain` untracked, `floor` with a plain Python
    hook or wrapper that reads what the recorder reads and records nothing, `tracked`, and
    `buffered`, tracked by a buffering map that only queues what the hook read. Our own cost is
    tracked against the floor; buffered against the floor is what reading the objects into
    records costs beyond touching them, tracked against buffered what recording (tracing) does.

    Each round runs every variant once for a short stretch of `calls` requests, in an order that
    rotates from round to round (no variant always follows the same one), and yields its own
    differences against that round's untracked time. The figures are the medians over many such
    rounds: a round disturbed by the machine's other load moves none of them, while a cost paid
    in every round (the collector's work included: every round starts from a collection) shows in
    all of them.

    The points are given for the user time alone too: what the kernel spends on a request (a
    loopback socket's, most of all) moves with the machine's other load far more than with ours."""

    def run(client):
        gc.collect()
        start, start_user = time.process_time(), resource.getrusage(resource.RUSAGE_SELF).ru_utime
        for _ in range(calls):
            client()
        return time.process_time() - start, resource.getrusage(resource.RUSAGE_SELF).ru_utime - start_user

    for client in clients.values():
        run(client)
    keys = list(clients)
    times = {key: [] for key in keys}
    points, user_points, reading, recording = [], [], [], []
    for index in range(rounds):
        order = keys[index % len(keys):] + keys[:index % len(keys)]
        measured = {key: run(clients[key]) for key in order}
        this = {key: total for key, (total, _user) in measured.items()}
        user = {key: user for key, (_total, user) in measured.items()}
        for key, seconds in this.items():
            times[key].append(seconds / calls)
        points.append((this["tracked"] - this["floor"]) / this["plain"] * 100)
        user_points.append((user["tracked"] - user["floor"]) / user["plain"] * 100)
        reading.append((this["buffered"] - this["floor"]) / calls)
        recording.append((this["tracked"] - this["buffered"]) / calls)

    def median(values):
        ordered = sorted(values)
        return ordered[len(ordered) // 2]

    plain, floor, tracked = (median(times[k]) for k in ("plain", "floor", "tracked"))
    ordered = sorted(points)
    print(f"capture {name}: processor time per request (medians of {rounds} rounds): untracked {plain * 1e6:.1f} us, "
          f"Python floor {floor * 1e6:.1f} us (+{(floor / plain - 1) * 100:.1f}%), tracked "
          f"{tracked * 1e6:.1f} us (+{(tracked / plain - 1) * 100:.1f}%); tracked - floor {median(points):+.1f} points "
          f"(the middle half of the rounds {ordered[len(ordered) // 4]:+.1f} to {ordered[(3 * len(ordered)) // 4]:+.1f}; "
          f"user time alone {median(user_points):+.1f}); "
          f"reading into records {median(reading) * 1e6:+.1f} us beyond the "
          f"floor, recording them {median(recording) * 1e6:+.1f} us")


# The floors: what a hook costs that reads the same request and response attributes the recorder
# reads (headers through items(), bodies, the elapsed time, a timestamp) and keeps nothing.


def touch_headers(headers):
    for _name, _value in headers.items():
        pass


def httpx_floor_hook(response):
    request = response.request
    request.method, str(request.url)
    touch_headers(request.headers)
    request.read()
    request.content
    response.status_code
    response.read()
    response.elapsed.total_seconds()
    response.content
    touch_headers(response.headers)
    time.time()


def requests_floor_hook(response, *args, **kwargs):
    request = response.request
    request.method, request.url
    touch_headers(request.headers)
    request.body
    response.status_code
    response.elapsed.total_seconds()
    response.content
    touch_headers(response.headers)
    time.time()


def flask_floor_client(client):
    """Wraps the client's methods as the tracker does: the call timed, the redirects it followed
    looked up, then the request the client hands back read (its input stream rewound first, the
    application has read it, and put back where the application left it after), then the
    response."""

    def wrap(method):
        def wrapper(*args, **kwargs):
            start = time.monotonic()
            response = method(*args, **kwargs)
            time.monotonic() - start
            response.history
            request = response.request
            request.method, request.path, request.query_string
            touch_headers(request.headers)
            stream = request.environ.get("wsgi.input")
            if stream is not None and stream.seekable():
                position = stream.tell()
                stream.seek(0)
                request.get_data()
                stream.seek(position)
            else:
                request.get_data()
            response.status_code
            response.get_data()
            touch_headers(response.headers)
            time.time()
            return response

        return wrapper

    for name in ("get", "post", "put", "patch", "delete", "head", "options", "trace"):
        setattr(client, name, wrap(getattr(client, name)))
    return client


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
        clients = {
            "plain": app.test_client(),
            "floor": flask_floor_client(app.test_client()),
            "tracked": cm.flask.track_client(app.test_client()),
            "buffered": queue.flask.track_client(app.test_client()),
        }
        overhead("flask test client", {k: (lambda c=c: c.get("/items/7?fields=name")) for k, c in clients.items()},
                 100)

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
        clients = {
            "plain": httpx.Client(transport=httpx.MockTransport(handler)),
            "floor": httpx.Client(transport=httpx.MockTransport(handler), event_hooks={"response": [httpx_floor_hook]}),
            "tracked": cm.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler))),
            "buffered": queue.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler))),
        }
        url = "http://api.test/items/7?fields=name"
        overhead("httpx MockTransport", {k: (lambda c=c: c.get(url)) for k, c in clients.items()}, 100)

    try:
        import requests
    except ImportError:
        skip("capture requests", "requests missing")
    else:
        # The server runs in a process of its own: the processor time measured is the client's
        # alone, and the server's threads take no turns at this interpreter's lock.
        server = subprocess.Popen([sys.executable, "-c", CAPTURE_SERVER, CAPTURE_BODY.decode()],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline())
            cm = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT)
            queue = veldmark_tessaly.CoverageMap.from_dict(CAPTURE_DOCUMENT, buffering=True)
            floor = requests.Session()
            floor.hooks["response"].append(requests_floor_hook)
            clients = {
                "plain": requests.Session(),
                "floor": floor,
                "tracked": cm.requests.track_session(requests.Session()),
                "buffered": queue.requests.track_session(requests.Session()),
            }
            url = f"http://127.0.0.1:{port}/items/7?fields=name"
            overhead("requests local server", {k: (lambda c=c: c.get(url)) for k, c in clients.items()}, 40)
        finally:
            server.terminate()
            server.wait()


# The loopback server of the requests client: prints its port, then answers every GET with the
# JSON body it was given, keeping connections alive.
CAPTURE_SERVER = """
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
body = sys.argv[1].encode()
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out in two writes
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
"""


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
    "stripe-json": bench_stripe_json,
    "small": bench_small,
    "patterns": bench_patterns,
    "body": bench_body,
    "record": bench_record,
    "bodies": bench_bodies,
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
