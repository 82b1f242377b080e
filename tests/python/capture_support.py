"""Shared pieces of the capture tests: a document, a buffered map and ways to read what it holds."""

import struct

from veldmark_tessaly import CoverageMap

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "capture", "version": "1"},
    "paths": {
        "/items": {
            "get": {"responses": {"200": {"description": "ok"}}},
            "post": {"responses": {"201": {"description": "created"}}},
        },
        "/items/{id}": {
            "get": {
                "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "ok"}},
            }
        },
    },
}

INTERACTION_KEYS = [
    "path",
    "method",
    "url",
    "body",
    "headers",
    "status_code",
    "elapsed",
    "response_body",
    "response_headers",
    "timestamp",
]

INVALID_METHOD = "Invalid HTTP method: {}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"


def buffered_map():
    return CoverageMap.from_dict(DOCUMENT, buffering=True)


def f32(value):
    """The value as the 32-bit float that an elapsed time is kept in."""
    return struct.unpack("f", struct.pack("f", value))[0]


def drained_one(coverage):
    drained = coverage.drain_interactions()
    assert len(drained) == 1, drained
    return drained[0]


def lower_keys(headers):
    return {name.lower(): value for name, value in headers.items()}
