"""Writes hand-made hostile inputs for core_coverage_fuzz: small documents whose references fan
out, reference chains, many operations sharing one bad schema, and a catastrophic pattern
against many values. The fuzzer rarely builds these by mutation; replay them with

    python3 fuzz/hostile_documents.py OUT_DIR
    VT_FUZZ_DOCUMENT_CAP=100000000 build/fuzz/core_coverage_fuzz -timeout=60 OUT_DIR/*

Each must finish; a timeout or an out-of-memory report is a finding.
"""

import json
import pathlib
import sys


def ref(i):
    return {"$ref": f"#/components/schemas/s{i}"}


# Level i refers twice to level i + 1: 2^levels paths through `levels` small schemas.
FAN_OUT = {
    "allOf": lambda i: {"allOf": [ref(i + 1), ref(i + 1)]},
    "anyOf": lambda i: {"anyOf": [ref(i + 1), ref(i + 1)]},
    "oneOf": lambda i: {"oneOf": [ref(i + 1), ref(i + 1)]},
    "properties": lambda i: {"type": "object", "properties": {"a": ref(i + 1), "b": ref(i + 1)}},
    "additionalProperties": lambda i: {"type": "object", "additionalProperties": ref(i + 1), "properties": {"a": ref(i + 1)}},
}

# One reference per level: long chains.
CHAINS = {
    "ref": lambda i: ref(i + 1),
    "properties": lambda i: {"type": "object", "properties": {"x": ref(i + 1)}},
    "items": lambda i: {"type": "array", "items": ref(i + 1)},
}


def schemas(shape, levels):
    out = {f"s{i}": shape(i) for i in range(levels)}
    out[f"s{levels}"] = {"type": "integer", "minimum": 10}
    return out


def operation():
    content = {t: {"schema": ref(0)} for t in ("application/json", "application/xml", "multipart/form-data")}
    return {
        "parameters": [{"name": "q", "in": "query", "schema": ref(0)}],
        "requestBody": {"content": content},
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": ref(0)}}}},
    }


def document(components, operations=1):
    paths = {f"/p{k}": {"post": operation()} for k in range(operations)}
    return {"openapi": "3.0.0", "paths": paths, "components": {"schemas": components}}


def fuzz_input(doc, content_type, body):
    deep = '{"a":' * 100 + "1" + "}" * 100
    fields = [json.dumps(doc), "POST", "http://h/p0?q=5&q.a.b=1", f"content-type: {content_type}", body,
              "200", "content-type: application/json", deep]
    return "\0".join(fields).encode()


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    bodies = {"json": ("application/json", "[" * 100 + "]" * 100), "xml": ("application/xml", "<a>" * 200 + "1")}
    for name, shape in FAN_OUT.items():
        for kind, (content_type, body) in bodies.items():
            (out / f"fan_out_{name}_{kind}").write_bytes(fuzz_input(document(schemas(shape, 60)), content_type, body))
        # The same schema under many operations: the per-operation cost multiplies.
        (out / f"fan_out_{name}_x50").write_bytes(fuzz_input(document(schemas(shape, 60), 50), "text/plain", ""))
    for name, shape in CHAINS.items():
        (out / f"chain_{name}").write_bytes(fuzz_input(document(schemas(shape, 1500)), "application/json", "{}"))
    # A catastrophic pattern against ten thousand values of one body.
    catastrophic = {"s0": {"type": "array", "items": {"type": "string", "pattern": "^(a+)+$"}}}
    hopeless = json.dumps(["a" * 40 + "b"] * 10000)
    (out / "pattern_many_values").write_bytes(fuzz_input(document(catastrophic), "application/json", hopeless))


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "hostile"))
