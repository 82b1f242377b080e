"""Every class of the module by name, reached as a user reaches them: the module exports
CoverageMap alone, the others come from the objects a CoverageMap hands out."""

import types

from veldmark_tessaly import CoverageMap


def every_class():
    import flask
    from django.test import AsyncClient

    coverage = CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})
    flask_client = coverage.flask.track_client(flask.Flask("classes").test_client())
    async_client = coverage.django.track_client(AsyncClient())
    awaitable = async_client.get("/")
    try:
        awaitable.throw(GeneratorExit())  # closes the coroutine, never started
    except GeneratorExit:
        pass
    found = [
        CoverageMap,
        type(coverage.flask),
        type(coverage.httpx),
        type(coverage.django),
        type(coverage.requests),
        type(flask_client.get),
        type(async_client.get),
        type(awaitable),
        type(coverage.httpx.response_hook()),
        type(coverage.requests.response_hook()),
        type(coverage.httpx.async_response_hook()),
    ]
    found.append(type(found[-1](coverage)(types.SimpleNamespace(request=None))))
    return {cls.__name__: cls for cls in found}
