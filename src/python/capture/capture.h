// Interaction capture: the converters that read a request object (and a response object, when
// there is one) of a Python HTTP library, build one interaction and hand it to the map. Each
// returns nothing, or the exception to raise; after a failure nothing has been recorded.
//
// `response` and `timestamp` may be nullptr (absent). Without a response `elapsed` is unused.
//
// `source` tells where the objects come from (readers.h). A response body that fails to read in
// observed traffic is recorded as no body and its failure then returned unchanged (HeldFailure),
// unless requests itself passes that failure over (the body of a redirect); a werkzeug
// test-client response is instead left to raise it in the caller's own read of the body, where
// the untracked client raises it. Otherwise observed traffic is never refused:
// besides the fields left out, an exchange that a map cannot hold (a method other than the nine
// of the method vocabulary, such as PROPFIND, or a URL the URL parser refuses) is not recorded,
// and the request goes on as it would untracked.
#pragma once

#include <cstdint>

#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/capture/readers.h"

namespace vt::python {

// Whether a converter reads the response's body: a response the caller asked to stream is the
// caller's to read, and is recorded without its body.
enum class ResponseBody : std::uint8_t { read, left_unread };

// werkzeug and flask test clients.
PyResult<void> record_werkzeug_request(PyObject* coverage, PyObject* request, PyObject* response,
                                       PyObject* timestamp, float elapsed, ObjectSource source);
// django test clients.
PyResult<void> record_django_request(PyObject* coverage, PyObject* request, PyObject* response,
                                     PyObject* timestamp, float elapsed, ObjectSource source);
// httpx (or httpx2), read synchronously.
PyResult<void> record_httpx_request(PyObject* coverage, PyObject* request, PyObject* response,
                                    PyObject* timestamp, ObjectSource source,
                                    ResponseBody body = ResponseBody::read);
// requests.
PyResult<void> record_requests_request(PyObject* coverage, PyObject* request, PyObject* response,
                                       PyObject* timestamp, ObjectSource source,
                                       ResponseBody body = ResponseBody::read);

// The recorders of the method wrappers: the converter with the response and no timestamp, for
// observed traffic.
PyResult<void> flask_response_recorder(PyObject* coverage, PyObject* request, PyObject* response,
                                       float elapsed);
PyResult<void> django_response_recorder(PyObject* coverage, PyObject* request, PyObject* response,
                                        float elapsed);

// An httpx exchange of an asynchronous client, as the hook's awaitable records it (observed
// traffic): the response is never read() (it cannot be, synchronously); its elapsed time and body
// count only once it is closed.
PyResult<void> record_async_httpx_request(PyObject* coverage, PyObject* request, PyObject* response);

}  // namespace vt::python
