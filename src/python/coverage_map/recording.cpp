/*
 * Takes the two recording calls made from Python. record_error validates the method name and
 * attaches a message to the operation at once. record reads a request and an optional response
 * from duck-typed objects into one interaction. Instead of tracing it right away, record defers it
 * into the map's buffer, where it waits until a report or view applies the pending interactions.
 * When the map has a set of traced header names, that set is passed to the header readers.
 */
#include "python/coverage_map/recording.h"

#include <string>

#include "core/trace/state.h"
#include "http/methods.h"
#include "python/binding/convert.h"
#include "python/capture/readers.h"

namespace vt::python {

PyResult<Ref> record_error(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(PyObject * method, args.convert(0, str_argument));
  VT_PY_TRY(PyObject * path, args.convert(1, str_argument));
  VT_PY_TRY(PyObject * message, args.convert(2, str_argument));
  std::string method_text = lossy_utf8(method);
  http::Method code = http::parse_method_name(method_text);
  // An unrecognized method name raises ValueError before anything is recorded.
  if (code == http::Method::none) {
    return value_error(http::format_invalid_method_error(http::InvalidMethodError{std::move(method_text)}));
  }
  core::record_operation_error(self.contents, code, lossy_utf8(path), lossy_utf8(message));
  return Ref::borrow(Py_None);
}

namespace {

PyResult<http::Request> read_request(PyObject* request, const http::HeaderNameSet* kept) {
  VT_PY_TRY(http::Method method, read_method(request));
  VT_PY_TRY(Ref url, read_attribute<"url">(request));
  VT_PY_TRY(std::string_view url_text, str_text(url.get()));
  VT_PY_TRY(http::HeaderMap headers, read_header_map(request, ObjectSource::given, kept));
  VT_PY_TRY(Body body, read_body_attribute(request));
  return build_request(method, url_text, std::move(headers), std::move(body));
}

PyResult<core::RecordedResponse> read_response(PyObject* response, const http::HeaderNameSet* kept) {
  VT_PY_TRY(std::uint16_t status, read_status(response));
  VT_PY_TRY(float elapsed, read_elapsed_seconds(response));
  VT_PY_TRY(Body body, read_body_attribute(response));
  VT_PY_TRY(http::HeaderMap headers, read_header_map(response, ObjectSource::given, kept));
  return core::RecordedResponse{status, std::move(headers), std::move(body), elapsed};
}

}  // namespace

PyResult<Ref> record(CoverageMapObject& self, const BoundArgs& args) {
  // present(1) is null when the response is left out or None, and the request is then recorded
  // without a response.
  PyObject* response = args.present(1);
  // A timestamp that is absent or None both lead to timestamp_or_now taking the current time.
  PyObject* timestamp = args.given(2) && args[2] != Py_None ? args[2] : nullptr;
  // The map is borrowed by this call: the header names its traces read are its own to look at.
  const http::HeaderNameSet* kept = self.contents.traced_headers ? &*self.contents.traced_headers : nullptr;
  VT_PY_TRY(http::Request request, read_request(args[0], kept));
  core::Interaction interaction{std::move(request), std::nullopt, 0.0};
  if (response != nullptr) {
    VT_PY_TRY(core::RecordedResponse recorded, read_response(response, kept));
    interaction.response = std::move(recorded);
  }
  VT_PY_TRY(interaction.timestamp, timestamp_or_now(timestamp));
  // The interaction is deferred rather than traced here; it reaches the model only when
  // apply_pending_interactions runs.
  core::defer_interaction(self.contents, std::move(interaction));
  return Ref::borrow(Py_None);
}

}  // namespace vt::python
