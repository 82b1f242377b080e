#include "python/capture/capture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/interaction.h"
#include "http/request.h"
#include "python/binding/borrow.h"
#include "python/capture/failed_body.h"
#include "python/capture/readers.h"
#include "python/classes/coverage_map_object.h"
#include "util/invariant.h"
#include "util/utf8.h"

namespace vt::python {

namespace {

// The request URLs of the test clients carry only a path: these stand for the hosts they
// pretend to be (werkzeug's default server name, and django's test client's).
constexpr std::string_view kWerkzeugBase = "http://localhost";
constexpr std::string_view kDjangoBase = "http://testserver";

// Pairs of str from `source.items()`, handed to `insert` as their texts (valid for the call); an
// items() that fails with an ordinary exception gives none, and items that are not pairs of str
// are skipped, since test-client header views may hold other things. With `kept`, a pair whose name it does
// not keep is left out before its value is read.
template <typename Insert>
PyResult<void> visit_text_pairs(PyObject* source, const http::HeaderNameSet* kept, Insert&& insert) {
  VT_PY_TRY(Ref items, or_if_ordinary(call_method<"items">(source), Ref()));
  if (!items) return {};
  VT_PY_TRY(Ref iterator, owned(PyObject_GetIter(items.get())));
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!PyTuple_Check(item.get()) || PyTuple_GET_SIZE(item.get()) != 2) continue;
    PyObject* name = PyTuple_GET_ITEM(item.get(), 0);
    PyObject* value = PyTuple_GET_ITEM(item.get(), 1);
    if (!PyUnicode_Check(name) || !PyUnicode_Check(value)) continue;
    std::string name_storage;
    std::string value_storage;
    std::string_view name_text = str_text_or_lossy(name, name_storage);
    if (kept != nullptr && !keeps_header(*kept, name, name_text)) continue;
    insert(name_text, str_text_or_lossy(value, value_storage));
  }
  if (PyErr_Occurred()) return PyError::fetch();
  return {};
}

PyResult<http::HeaderMap> werkzeug_headers(PyObject* request, const http::HeaderNameSet* kept) {
  VT_PY_TRY(Ref headers, read_attribute<"headers">(request));
  http::HeaderMap map;
  VT_PY_CHECK(visit_text_pairs(headers.get(), kept,
                               [&](std::string_view name, std::string_view value) { map.put(name, value); }));
  return map;
}

// The header of a META key, or nothing: HTTP_ACCEPT_LANGUAGE -> ACCEPT-LANGUAGE, and the two
// headers that CGI keeps without the prefix.
std::optional<std::string> header_from_meta_key(std::string_view key) {
  if (key.size() < 5) return std::nullopt;
  std::string name;
  if (key.starts_with("HTTP_")) {
    name = key.substr(5);
  } else if (key == "CONTENT_TYPE" || key == "CONTENT_LENGTH") {
    name = key;
  } else {
    return std::nullopt;
  }
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

PyResult<http::HeaderMap> django_headers(PyObject* request, const http::HeaderNameSet* kept) {
  VT_PY_TRY(Ref meta, read_attribute<"META">(request));
  http::HeaderMap map;
  // The keys are no header names: every one is read, and the headers made of them are left out.
  VT_PY_CHECK(visit_text_pairs(meta.get(), nullptr, [&](std::string_view key, std::string_view value) {
    std::optional<std::string> name = header_from_meta_key(key);
    if (name && (kept == nullptr || kept->keeps(*name))) map.put(*name, value);
  }));
  return map;
}

PyResult<std::string> werkzeug_url(PyObject* request) {
  VT_PY_TRY(Ref path, read_attribute<"path">(request));
  VT_PY_TRY(std::string_view path_text, str_text(path.get()));
  VT_PY_TRY(Ref query, read_attribute<"query_string">(request));
  if (!PyBytes_Check(query.get())) return downcast_error(query.get(), "bytes");
  std::string_view query_bytes(PyBytes_AS_STRING(query.get()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(query.get())));
  // Room for the whole URL at once (a query with faults grows it once more).
  std::string url;
  url.reserve(kWerkzeugBase.size() + path_text.size() + 1 + query_bytes.size());
  url += kWerkzeugBase;
  url += path_text;
  if (query_bytes.empty()) return url;
  url += '?';
  // Valid UTF-8 is its own decoding; only a query with faults goes through the interpreter's
  // decoder for its replacement characters.
  if (util::is_valid_utf8(query_bytes)) {
    url += query_bytes;
    return url;
  }
  VT_PY_TRY(Ref text, owned(PyUnicode_DecodeUTF8(query_bytes.data(),
                                                 static_cast<Py_ssize_t>(query_bytes.size()), "replace")));
  VT_PY_TRY(std::string_view query_text, utf8_view(text.get()));
  url += query_text;
  return url;
}

PyResult<std::string> django_url(PyObject* request) {
  VT_PY_TRY(Ref path, read_attribute<"path">(request));
  VT_PY_TRY(std::string_view path_text, str_text(path.get()));
  VT_PY_TRY(Ref meta, read_attribute<"META">(request));
  Ref made;
  PyObject* key = attribute_name<"QUERY_STRING">();
  if (key == nullptr) {
    VT_PY_TRY(made, owned(PyUnicode_FromString("QUERY_STRING")));
    key = made.get();
  }
  VT_PY_TRY(Ref query, owned(PyObject_GetItem(meta.get(), key)));
  std::string storage;
  std::string_view query_text;
  if (PyUnicode_Check(query.get()) && PyUnicode_GetLength(query.get()) > 0) {
    query_text = str_text_or_lossy(query.get(), storage);
  }
  std::string url;
  url.reserve(kDjangoBase.size() + path_text.size() + 1 + query_text.size());
  url += kDjangoBase;
  url += path_text;
  if (!query_text.empty()) {
    url += '?';
    url += query_text;
  }
  return url;
}

// The request a werkzeug test client hands back is built anew from the WSGI environment, whose
// input stream the application has already read to its end: `get_data` would then find nothing
// (werkzeug raises) and every body would be lost. A seekable input is rewound first, and put back
// where the application left it after the read: an application that has not read its form yet
// (a test that keeps the request context open reads it later) finds the stream as it would
// untracked. Anything unusable on the way is passed over and the body is read as it stands.
struct RewoundInput {
  Ref input;
  Ref position;  // where the application left it
};

PyResult<void> seek(PyObject* input, PyObject* position) {
  PyObject* name = attribute_name<"seek">();
  if (name == nullptr) return {};
  VT_PY_CHECK(owned(PyObject_CallMethodOneArg(input, name, position)));
  return {};
}

// The rewound input; nullopt where there is none to rewind (no environ dict, no input in it, an
// input that is not seekable). Every failure is returned.
PyResult<std::optional<RewoundInput>> rewind_input(PyObject* request) {
  constexpr auto none = [] { return std::optional<RewoundInput>(); };
  PyObject* environ_name = attribute_name<"environ">();
  PyObject* input_key = attribute_name<"wsgi.input">();
  if (environ_name == nullptr || input_key == nullptr) return none();
  PyObject* found = nullptr;
  if (compat_get_optional_attr(request, environ_name, &found) < 0) return PyError::fetch();
  Ref environ = Ref::steal(found);
  if (!environ || !PyDict_Check(environ.get())) return none();
  if (compat_dict_get_item_ref(environ.get(), input_key, &found) < 0) return PyError::fetch();
  Ref input = Ref::steal(found);
  if (!input) return none();
  VT_PY_TRY(Ref seekable, call_method<"seekable">(input.get()));
  int truth = PyObject_IsTrue(seekable.get());
  if (truth < 0) return PyError::fetch();
  if (truth == 0) return none();
  VT_PY_TRY(Ref position, call_method<"tell">(input.get()));
  Ref zero = Ref::steal(PyLong_FromLong(0));  // the interpreter's own small int: nothing is allocated
  if (!zero) return PyError::fetch();
  VT_PY_CHECK(seek(input.get(), zero.get()));
  return std::optional<RewoundInput>(RewoundInput{std::move(input), std::move(position)});
}

PyResult<Body> read_request_data(PyObject* request) {
  VT_PY_TRY(Ref data, or_if_ordinary(call_method<"get_data">(request), Ref()));
  if (!data) return Body();
  VT_PY_TRY(std::string bytes, byte_string(data.get()));
  if (bytes.empty()) return Body();
  return Body(std::move(bytes));
}

PyResult<Body> werkzeug_request_body(PyObject* request) {
  VT_PY_TRY(std::optional<RewoundInput> rewound,
            or_if_ordinary(rewind_input(request), std::optional<RewoundInput>()));
  PyResult<Body> body = read_request_data(request);
  if (!rewound) return body;
  PyResult<void> put_back = or_if_ordinary(seek(rewound->input.get(), rewound->position.get()));
  // An interrupt while putting the stream back goes on, unless the read has met one already.
  if (!put_back && (body || body.error().is_ordinary())) return std::move(put_back).error();
  return body;
}

// django refuses `body` once a view has read the stream itself (a multipart form): the request
// is then recorded without its body rather than failing the test's call. Observed traffic goes
// further: no failure to give the body (a body over django's upload limit, which a view reading
// the stream itself never meets) fails the request.
bool raised_raw_post_data_error() {
  PyObject* type = PyErr_Occurred();
  if (type == nullptr || !PyType_Check(type)) return false;
  PyObject* mro = reinterpret_cast<PyTypeObject*>(type)->tp_mro;
  if (mro == nullptr || !PyTuple_Check(mro)) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
    if (std::strcmp(base->tp_name, "RawPostDataException") == 0) return true;
  }
  return false;
}

PyResult<Body> django_request_body(PyObject* request, ObjectSource source) {
  PyObject* name = attribute_name<"body">();
  Ref body = Ref::steal(name ? PyObject_GetAttr(request, name) : PyObject_GetAttrString(request, "body"));
  if (!body) {
    if (!raised_raw_post_data_error()) return or_absent<Body>(PyError::fetch(), source, Body());
    PyErr_Clear();
    return Body();
  }
  VT_PY_TRY(std::string bytes, byte_string(body.get()));
  if (bytes.empty()) return Body();
  return Body(std::move(bytes));
}

// What the converters read before the request record is built; the method comes first.
struct RequestFields {
  // The URL's text: built here (`built`), or the text of a str the library gave (`given`, kept
  // alive by `owner`), read in place.
  std::string built;
  Ref owner;
  std::string_view given;
  http::HeaderMap headers;
  Body body;

  std::string_view url() const { return owner ? given : std::string_view(built); }
};

// A URL with a host and no path at all, which only a scheme other than http(s) keeps ("custom://h"):
// httpx and requests both report its path as "/", and so it is taken.
PyResult<url::Url> root_path_of(const url::Url& url) {
  std::string text(url.href());
  text.insert(std::min(text.find_first_of("?#"), text.size()), "/");
  return parse_request_url(text);
}

// The interaction a request is read into, the record built where it is handed over from; left
// empty for observed traffic that a map cannot hold.
using Recordable = std::optional<core::Interaction>;

// The method, then the other fields (`read_fields` fills them in place), then the record, built
// once where it is handed over from. Observed traffic whose method is not one of the nine, or
// whose URL the parser refuses, is not recordable rather than an error.
template <typename ReadFields>
PyResult<void> read_request(PyObject* request, ObjectSource source, Recordable& into,
                            ReadFields&& read_fields) {
  auto not_recordable = [source](const PyError& error) {
    return source == ObjectSource::observed && error.matches(PyExc_ValueError);
  };
  PyResult<http::Method> method = read_method(request);
  if (!method && not_recordable(method.error())) return {};
  VT_PY_TRY(http::Method code, std::move(method));
  RequestFields fields;
  VT_PY_CHECK(read_fields(fields));
  PyResult<url::Url> url = parse_request_url(fields.url());
  if (!url) {
    if (not_recordable(url.error())) return {};
    return std::move(url).error();
  }
  if (url.value().has_host() && url.value().path().empty()) {
    url = root_path_of(url.value());
    if (!url) return std::move(url).error();
  }
  into.emplace(http::Request{std::move(url).value(), std::move(fields.body), std::move(fields.headers), code},
               std::nullopt, 0.0);
  return {};
}

PyResult<void> read_werkzeug_request(PyObject* request, ObjectSource source, const http::HeaderNameSet* kept,
                                     Recordable& into) {
  return read_request(request, source, into, [request, kept](RequestFields& fields) -> PyResult<void> {
    VT_PY_TRY(fields.built, werkzeug_url(request));
    VT_PY_TRY(fields.headers, werkzeug_headers(request, kept));
    VT_PY_TRY(fields.body, werkzeug_request_body(request));
    return {};
  });
}

PyResult<void> read_django_request(PyObject* request, ObjectSource source, const http::HeaderNameSet* kept,
                                   Recordable& into) {
  return read_request(request, source, into,
                      [request, source, kept](RequestFields& fields) -> PyResult<void> {
                        VT_PY_TRY(fields.built, django_url(request));
                        VT_PY_TRY(fields.headers, django_headers(request, kept));
                        VT_PY_TRY(fields.body, django_request_body(request, source));
                        return {};
                      });
}

// A prepared request's body: bytes or str. requests also sends a generator, a file or another
// iterable as a stream, already spent once the response is there: observed, that is no body.
PyResult<Body> requests_request_body(PyObject* request, ObjectSource source) {
  VT_PY_TRY(Ref body, read_attribute<"body">(request));
  if (body.get() == Py_None) return Body();
  if (PyBytes_Check(body.get())) {
    return Body(
        std::string(PyBytes_AS_STRING(body.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(body.get()))));
  }
  if (!PyUnicode_Check(body.get())) return or_absent<Body>(downcast_error(body.get(), "str"), source, Body());
  VT_PY_TRY(std::string_view text, utf8_view(body.get()));
  return Body(std::string(text));
}

PyResult<void> read_requests_request(PyObject* request, ObjectSource source, const http::HeaderNameSet* kept,
                                     Recordable& into) {
  return read_request(request, source, into,
                      [request, source, kept](RequestFields& fields) -> PyResult<void> {
                        VT_PY_TRY(fields.owner, read_attribute<"url">(request));
                        VT_PY_TRY(fields.given, str_text(fields.owner.get()));
                        VT_PY_TRY(fields.headers, read_header_map(request, source, kept));
                        VT_PY_TRY(fields.body, requests_request_body(request, source));
                        return {};
                      });
}

// `read()` then `content`. A request whose content was a generator has sent it and cannot read
// it again (httpx raises StreamConsumed; for an async generator read() cannot run at all):
// observed, that is no body.
PyResult<Body> httpx_request_body(PyObject* request, ObjectSource source) {
  auto read = [request]() -> PyResult<Body> {
    VT_PY_CHECK(call_method<"read">(request));
    VT_PY_TRY(Ref content, read_attribute<"content">(request));
    if (content.get() == Py_None) return Body();
    if (!PyBytes_CheckExact(content.get())) return downcast_error(content.get(), "bytes");
    return Body(std::string(PyBytes_AS_STRING(content.get()),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(content.get()))));
  };
  return or_absent(read(), source, Body());
}

// An httpx request (method, URL through str(), headers, body after read()).
PyResult<void> read_httpx_request(PyObject* request, ObjectSource source, const http::HeaderNameSet* kept,
                                  Recordable& into) {
  return read_request(request, source, into,
                      [request, source, kept](RequestFields& fields) -> PyResult<void> {
                        VT_PY_TRY(Ref url, read_attribute<"url">(request));
                        VT_PY_TRY(fields.owner, call_method<"__str__">(url.get()));
                        VT_PY_TRY(fields.given, str_text(fields.owner.get()));
                        VT_PY_TRY(fields.headers, read_header_map(request, source, kept));
                        VT_PY_TRY(fields.body, httpx_request_body(request, source));
                        return {};
                      });
}

// The response read into `into` (the record's own, filled in place), with the elapsed time given
// by the caller (the test-client wrappers time the call). A failed read leaves `into` part-filled:
// the record it belongs to is then dropped.
template <typename ReadBody>
PyResult<void> timed_response(PyObject* response, core::RecordedResponse& into, float elapsed,
                              ObjectSource source, const http::HeaderNameSet* kept, ReadBody&& read_body) {
  VT_PY_TRY(into.status, read_status(response));
  VT_PY_TRY(into.body, read_body(response));
  VT_PY_TRY(into.headers, read_header_map(response, source, kept));
  into.elapsed = elapsed;
  return {};
}

// The response read into `into` as timed_response does, with the elapsed time it knows itself
// (read first).
template <typename ReadElapsed, typename ReadBody>
PyResult<void> self_timed_response(PyObject* response, core::RecordedResponse& into, ObjectSource source,
                                   const http::HeaderNameSet* kept, ReadElapsed&& read_elapsed,
                                   ReadBody&& read_body) {
  VT_PY_TRY(into.status, read_status(response));
  VT_PY_TRY(into.elapsed, read_elapsed(response));
  VT_PY_TRY(into.body, read_body(response));
  VT_PY_TRY(into.headers, read_header_map(response, source, kept));
  return {};
}

// How a converter reads its library's request: one of the read_*_request above.
using ReadRequest = PyResult<void> (*)(PyObject* request, ObjectSource source,
                                       const http::HeaderNameSet* kept, Recordable& into);

// The header names the map's traces can read, when nothing else reads its headers (see
// CoverageState): fixed when the map is made, so read without its borrow. Not a map: none, and
// record_into_map reports it.
const http::HeaderNameSet* traced_headers_of(PyObject* coverage) {
  PyResult<CoverageMapObject*> map = downcast_coverage_map(coverage);
  if (!map) return nullptr;
  const std::optional<http::HeaderNameSet>& names = map.value()->contents.traced_headers;
  return names ? &*names : nullptr;
}

// Records the interaction into the CoverageMap object under its exclusive borrow. A map that this
// thread holds already is a broken invariant here (the panic exception, "Already borrowed"); one
// that another thread holds fails or is waited for as `when_busy` says
// (ExclusiveBorrow::acquire_for_recording).
PyResult<void> record_into_map(PyObject* coverage, core::Interaction&& interaction, WhenBusy when_busy) {
  Ref keep_alive = Ref::borrow(coverage);
  PyResult<CoverageMapObject*> map = downcast_coverage_map(coverage);
  if (!map) {
    PyErr_Clear();
    invariant_failed("a recording target is not a CoverageMap");
  }
  VT_PY_TRY(ExclusiveBorrow borrow, ExclusiveBorrow::acquire_for_recording(map.value()->borrow, when_busy));
  core::defer_interaction(map.value()->contents, std::move(interaction));
  return {};
}

// What every converter does: the request, then the response (if any, read straight into the
// record by `read_response(response, into, kept)`), the timestamp, and the delivery to the map.
// Observed traffic that is not recordable ends after the request without reading anything more;
// recorded, it waits for a map that another thread holds, where a plugin's `record` fails.
template <typename ReadResponse>
PyResult<void> record_exchange(PyObject* coverage, PyObject* request, PyObject* response, PyObject* timestamp,
                               ObjectSource source, ReadRequest read_request, ReadResponse&& read_response) {
  const http::HeaderNameSet* kept = traced_headers_of(coverage);
  Recordable interaction;
  VT_PY_CHECK(read_request(request, source, kept, interaction));
  if (!interaction) return {};
  if (response != nullptr) VT_PY_CHECK(read_response(response, interaction->response.emplace(), kept));
  VT_PY_TRY(interaction->timestamp, timestamp_or_now(timestamp));
  const WhenBusy when_busy = source == ObjectSource::given ? WhenBusy::fail : WhenBusy::wait;
  return record_into_map(coverage, std::move(*interaction), when_busy);
}

// After recording: a body read that failed in observed traffic, recorded without the body, is
// the caller's failure again.
PyResult<void> raise_held(HeldFailure& held) {
  if (!held) return {};
  PyError failure = std::move(*held);
  held.reset();
  return failure;
}

}  // namespace

PyResult<void> record_werkzeug_request(PyObject* coverage, PyObject* request, PyObject* response,
                                       PyObject* timestamp, float elapsed, ObjectSource source) {
  HeldFailure held;
  VT_PY_CHECK(record_exchange(
      coverage, request, response, timestamp, source, read_werkzeug_request,
      [elapsed, source, &held](PyObject* r, core::RecordedResponse& into, const http::HeaderNameSet* kept) {
        return timed_response(r, into, elapsed, source, kept, [source, &held](PyObject* owner) {
          return read_werkzeug_response_body(owner, source, held);
        });
      }));
  if (!held) return {};
  // The test client returns before the body is produced, so a body that fails does so in the
  // caller's own read, later: the response is left to fail there with the same exception.
  Ref failure = std::move(*held).into_exception();
  if (PyResult<void> left = leave_failure_in_body(response, failure); !left) {
    if (!left.error().is_ordinary()) return left;
    return PyError::from_exception(std::move(failure));
  }
  return {};
}

PyResult<void> record_django_request(PyObject* coverage, PyObject* request, PyObject* response,
                                     PyObject* timestamp, float elapsed, ObjectSource source) {
  return record_exchange(
      coverage, request, response, timestamp, source, read_django_request,
      [elapsed, source](PyObject* r, core::RecordedResponse& into, const http::HeaderNameSet* kept) {
        return timed_response(r, into, elapsed, source, kept,
                              [source](PyObject* owner) { return read_django_response_body(owner, source); });
      });
}

PyResult<void> record_httpx_request(PyObject* coverage, PyObject* request, PyObject* response,
                                    PyObject* timestamp, ObjectSource source, ResponseBody body) {
  HeldFailure held;
  VT_PY_CHECK(record_exchange(
      coverage, request, response, timestamp, source, read_httpx_request,
      [source, body, &held](PyObject* r, core::RecordedResponse& into, const http::HeaderNameSet* kept) {
        if (body == ResponseBody::left_unread) {
          // Unread, the response is still open: httpx cannot tell its elapsed time yet.
          return self_timed_response(
              r, into, source, kept, [](PyObject*) { return PyResult<float>(0.0f); },
              [](PyObject*) { return PyResult<Body>(Body()); });
        }
        return self_timed_response(
            r, into, source, kept,
            [source, &held](PyObject* owner) { return read_httpx_elapsed(owner, source, held); },
            [source, &held](PyObject* owner) { return read_httpx_response_body(owner, source, held); });
      }));
  return raise_held(held);
}

// Whether requests itself passes over the failure of reading this response's body. A response that
// redirects has its body read by the session only to release its connection, with redirects
// followed or not, and a body that does not decode, a connection broken part-way or a body
// already consumed are passed over there: raised by the hook, the same failure would fail a call
// that works untracked.
PyResult<bool> passed_over_by_requests(PyObject* response, const PyError& failure) {
  auto judge = [&]() -> PyResult<bool> {
    VT_PY_TRY(Ref redirect, read_attribute<"is_redirect">(response));
    int redirects = PyObject_IsTrue(redirect.get());
    if (redirects < 0) return PyError::fetch();
    if (redirects == 0) return false;
    if (failure.matches(PyExc_RuntimeError)) return true;
    VT_PY_TRY(Ref exceptions, owned(PyImport_ImportModule("requests.exceptions")));
    for (const char* name : {"ChunkedEncodingError", "ContentDecodingError"}) {
      VT_PY_TRY(Ref passed_over, read_attribute(exceptions.get(), name));
      if (failure.matches(passed_over.get())) return true;
    }
    return false;
  };
  return or_if_ordinary(judge(), false);
}

PyResult<void> record_requests_request(PyObject* coverage, PyObject* request, PyObject* response,
                                       PyObject* timestamp, ObjectSource source, ResponseBody body) {
  HeldFailure held;
  VT_PY_CHECK(record_exchange(
      coverage, request, response, timestamp, source, read_requests_request,
      [source, body, &held](PyObject* r, core::RecordedResponse& into, const http::HeaderNameSet* kept) {
        return self_timed_response(r, into, source, kept, read_requests_elapsed,
                                   [source, body, &held](PyObject* owner) {
                                     if (body == ResponseBody::left_unread) return PyResult<Body>(Body());
                                     return read_requests_response_body(owner, source, held);
                                   });
      }));
  if (held) {
    VT_PY_TRY(bool passed_over, passed_over_by_requests(response, *held));
    if (passed_over) held.reset();
  }
  return raise_held(held);
}

PyResult<void> record_async_httpx_request(PyObject* coverage, PyObject* request, PyObject* response) {
  constexpr ObjectSource source = ObjectSource::observed;
  return record_exchange(coverage, request, response, nullptr, source, read_httpx_request,
                         [](PyObject* r, core::RecordedResponse& into, const http::HeaderNameSet* kept) {
                           return self_timed_response(
                               r, into, source, kept, read_async_httpx_elapsed,
                               [](PyObject* owner) { return read_async_httpx_response_body(owner, source); });
                         });
}

// A werkzeug client that followed redirects returns the last response, and the ones before it,
// each with its request, as its `history`: they are recorded first, in order, without an elapsed
// time of their own (0.0), which the client does not tell.
static PyResult<void> record_werkzeug_history(PyObject* coverage, PyObject* response) {
  PyObject* found = nullptr;
  PyObject* name = attribute_name<"history">();
  if (name == nullptr) return {};
  int present = compat_get_optional_attr(response, name, &found);
  if (present < 0) return PyError::fetch();
  Ref history = Ref::steal(found);
  if (present == 0 || !(PyTuple_Check(history.get()) || PyList_Check(history.get()))) return {};
  VT_PY_TRY(Ref items, owned(PySequence_Tuple(history.get())));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    PyObject* earlier = PyTuple_GET_ITEM(items.get(), i);
    VT_PY_TRY(Ref request, read_attribute<"request">(earlier));
    VT_PY_CHECK(
        record_werkzeug_request(coverage, request.get(), earlier, nullptr, 0.0f, ObjectSource::observed));
  }
  return {};
}

PyResult<void> flask_response_recorder(PyObject* coverage, PyObject* request, PyObject* response,
                                       float elapsed) {
  VT_PY_CHECK(record_werkzeug_history(coverage, response));
  return record_werkzeug_request(coverage, request, response, nullptr, elapsed, ObjectSource::observed);
}

PyResult<void> django_response_recorder(PyObject* coverage, PyObject* request, PyObject* response,
                                        float elapsed) {
  return record_django_request(coverage, request, response, nullptr, elapsed, ObjectSource::observed);
}

}  // namespace vt::python
