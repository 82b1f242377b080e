// Reading single fields of Python HTTP objects by attribute name: method, status, header map,
// bodies, elapsed time, timestamp. Nothing here knows a library; any object that offers the
// attribute works. Every reader returns the value or the exception of the failed read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/headers.h"
#include "http/methods.h"
#include "http/request.h"
#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"
#include "python/capture/ordinary_failure.h"

namespace vt::python {

using Body = std::optional<std::string>;  // no body and an empty body are different

// Where the objects being read come from. Objects handed to a `record` method are the caller's,
// and every fault in them is the caller's error. Traffic that a hook or wrapper observes was sent
// by the test itself, and no reading may make such a request fail when it works untracked: what
// the library's own objects cannot give (a streamed body already sent, a response that has no
// content) is left out, and a header value given as bytes is read as text.
enum class ObjectSource : std::uint8_t { given, observed };

// The result of reading an optional field: for observed traffic an ordinary failure gives
// `absent` instead (ordinary_failure.h).
template <typename T>
PyResult<T> or_absent(PyResult<T> read, ObjectSource source, T absent) {
  if (source == ObjectSource::given) return read;
  return or_if_ordinary(std::move(read), std::move(absent));
}

// A response body that a hook or wrapper reads the way the library itself would read it, for the
// caller: when that read fails (the application raised while producing the body, a body that does
// not decode), the caller would meet the failure untracked. The exchange is then recorded without
// the body and the very exception is raised after, never swallowed. Failures that are no ordinary
// Exception stop the reading at once, and nothing is recorded.
using HeldFailure = std::optional<PyError>;

// Like or_absent, but the failure of observed traffic is kept in `held` to be raised later.
template <typename T>
PyResult<T> or_held(PyResult<T> read, ObjectSource source, T absent, HeldFailure& held) {
  if (read || source == ObjectSource::given || !read.error().is_ordinary()) return read;
  held = std::move(read).error();
  return absent;
}

// The attribute (the interpreter's AttributeError when it is missing).
PyResult<Ref> read_attribute(PyObject* object, const char* name);
// The result of calling the method `name` without arguments.
PyResult<Ref> call_method(PyObject* object, const char* name);

// An attribute name written as a literal. The readers below turn it into an interned str once,
// so each read is one lookup instead of building, hashing and freeing a new str every time.
template <std::size_t N>
struct AttributeName {
  char text[N];
  constexpr AttributeName(const char (&name)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

// The interned str of `text`, kept for the life of the process; nullptr (the error cleared) when
// the interpreter cannot make it now: the caller then does without, and a later call tries again.
PyObject* intern_attribute_name(const char* text, std::atomic<PyObject*>& cache);

template <AttributeName Name>
PyObject* attribute_name() {
  static std::atomic<PyObject*> cache{nullptr};
  PyObject* name = cache.load(std::memory_order_acquire);
  return name != nullptr ? name : intern_attribute_name(Name.text, cache);
}

template <AttributeName Name>
PyResult<Ref> read_attribute(PyObject* object) {
  PyObject* name = attribute_name<Name>();
  if (name == nullptr) return read_attribute(object, Name.text);
  return owned(PyObject_GetAttr(object, name));
}

template <AttributeName Name>
PyResult<Ref> call_method(PyObject* object) {
  PyObject* name = attribute_name<Name>();
  if (name == nullptr) return call_method(object, Name.text);
  return owned(PyObject_CallMethodNoArgs(object, name));
}

// A str (subclasses accepted) as UTF-8; anything else is the type error naming str. The view
// lives as long as the object.
PyResult<std::string_view> str_text(PyObject* value);

// A str's text as lossy_utf8 gives it, without a copy where it can: its own UTF-8 form in place
// (valid while the str lives), or, for a str holding lone surrogates, the replaced text kept in
// `storage`.
std::string_view str_text_or_lossy(PyObject* text, std::string& storage);

// The request's `method`: a str naming one of the nine methods, ASCII case ignored; ValueError
// with the invalid-method text otherwise.
PyResult<http::Method> read_method(PyObject* request);

// The URL of a request record; ValueError "Invalid URL: {}" when the text is not an absolute URL.
PyResult<url::Url> parse_request_url(std::string_view url_text);

// The request record; the URL's error as parse_request_url gives it.
PyResult<http::Request> build_request(http::Method method, std::string_view url_text, http::HeaderMap headers,
                                      Body body);

// The attribute `status_code` as it is.
PyResult<Ref> get_status_code(PyObject* response);
// `status_code` as an unsigned 16-bit value: the interpreter's TypeError for a non-integer,
// OverflowError "out of range integral type conversion attempted" outside 0..65535.
PyResult<std::uint16_t> read_status(PyObject* response);

// Whether `kept` keeps the header name `name` (a str or bytes) whose text is `text`.
bool keeps_header(const http::HeaderNameSet& kept, PyObject* name, std::string_view text);

// The object's `headers`: exactly a dict, or anything whose `items()` yields pairs; names and
// values must be exactly str. In observed traffic a str subclass or bytes (requests lets a
// header value be bytes) is taken as text, and a pair of anything else is skipped. With `kept`,
// a pair whose name it does not keep is left out once its types are checked (observed: before
// its value is read).
PyResult<http::HeaderMap> read_header_map(PyObject* owner, ObjectSource source = ObjectSource::given,
                                          const http::HeaderNameSet* kept = nullptr);

// None, bytes, str, bool, or the str() of anything else.
PyResult<Body> extract_body_bytes(PyObject* value);
PyResult<Body> read_body_attribute(PyObject* owner);

// Exactly a float, or exactly an int; anything else is the type error naming int.
PyResult<double> extract_timestamp(PyObject* value);
// The timestamp object when given (not nullptr), else the current time.
PyResult<double> timestamp_or_now(PyObject* value);

// `elapsed` as seconds through the interpreter's float conversion.
PyResult<float> read_elapsed_seconds(PyObject* response);

// bytes, a copy of a bytearray, or one byte per item of another sequence; a str is refused.
PyResult<std::string> byte_string(PyObject* value);

// Response bodies and elapsed times as each library offers them. httpx tells a response's
// elapsed time only once the response is closed, and one made with its content at hand (as
// `httpx.MockTransport` handlers do) never learns it: an elapsed time that cannot be read is 0.0.
// The readers given `held` keep a failed body read of observed traffic there (HeldFailure); once
// one has failed, the body is not read again. read_httpx_response_body takes the content that
// read_httpx_elapsed, called first, has read.
PyResult<Body> read_werkzeug_response_body(PyObject* response, ObjectSource source, HeldFailure& held);
PyResult<Body> read_django_response_body(PyObject* response, ObjectSource source);
PyResult<float> read_httpx_elapsed(PyObject* response, ObjectSource source, HeldFailure& held);
PyResult<Body> read_httpx_response_body(PyObject* response, ObjectSource source, HeldFailure& held);
PyResult<float> read_async_httpx_elapsed(PyObject* response);
PyResult<Body> read_async_httpx_response_body(PyObject* response, ObjectSource source);
PyResult<float> read_requests_elapsed(PyObject* response);
PyResult<Body> read_requests_response_body(PyObject* response, ObjectSource source, HeldFailure& held);

}  // namespace vt::python
