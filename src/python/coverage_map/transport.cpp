/*
 * Hands the map's buffered state to Python as plain dicts and lists. drain_interactions and
 * drain_errors empty their buffers and return the entries, while get_options and get_schema only
 * read. Each interaction becomes one dict of request fields and response fields, with the response
 * fields set to None when no response was recorded. Headers become dicts from str to str.
 */
#include "python/coverage_map/transport.h"

#include <utility>
#include <vector>

#include "http/methods.h"
#include "python/binding/dict_items.h"
#include "python/documents/document.h"

namespace vt::python {

namespace {

// Takes the conversion's result directly so callers can nest the call; a failed conversion is
// returned before the dict is touched.
PyResult<void> set_item(PyObject* dict, const char* key, PyResult<Ref> value) {
  if (!value) return std::move(value).error();
  return status(PyDict_SetItemString(dict, key, value.value().get()));
}

PyResult<Ref> optional_bytes(const std::optional<std::string>& body) {
  if (!body) return Ref::borrow(Py_None);
  return owned(PyBytes_FromStringAndSize(body->data(), static_cast<Py_ssize_t>(body->size())));
}

PyResult<Ref> header_dict(const http::HeaderMap* headers) {
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  if (headers == nullptr) return dict;
  // The headers are written into a dict, so a repeated header name keeps only its last value.
  for (const http::HeaderEntry& entry : *headers) {
    VT_PY_TRY(Ref name, new_str(entry.key.name));
    VT_PY_TRY(Ref value, new_str(entry.value));
    VT_PY_CHECK(status(PyDict_SetItem(dict.get(), name.get(), value.get())));
  }
  return dict;
}

PyResult<Ref> interaction_dict(const core::BufferedInteraction& entry) {
  const core::Interaction& interaction = entry.interaction;
  const std::optional<core::RecordedResponse>& response = interaction.response;
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  PyObject* d = dict.get();
  VT_PY_CHECK(set_item_optional_str(d, "path", entry.operation_path));
  VT_PY_CHECK(set_item_str(d, "method", http::method_name(interaction.request.method)));
  VT_PY_CHECK(set_item_str(d, "url", interaction.request.url.href()));
  VT_PY_CHECK(set_item(d, "body", optional_bytes(interaction.request.body)));
  VT_PY_CHECK(set_item(d, "headers", header_dict(&interaction.request.headers)));
  if (response) {
    VT_PY_CHECK(set_item(d, "status_code", owned(PyLong_FromUnsignedLong(response->status))));
    VT_PY_CHECK(set_item(d, "elapsed", owned(PyFloat_FromDouble(static_cast<double>(response->elapsed)))));
    VT_PY_CHECK(set_item(d, "response_body", optional_bytes(response->body)));
  } else {
    VT_PY_CHECK(set_item_none(d, "status_code"));
    VT_PY_CHECK(set_item_none(d, "elapsed"));
    VT_PY_CHECK(set_item_none(d, "response_body"));
  }
  // response_headers is always a dict, empty when there is no response, unlike the None values of
  // the response fields above.
  VT_PY_CHECK(set_item(d, "response_headers", header_dict(response ? &response->headers : nullptr)));
  VT_PY_CHECK(set_item(d, "timestamp", owned(PyFloat_FromDouble(interaction.timestamp))));
  return dict;
}

}  // namespace

PyResult<Ref> drain_interactions(CoverageMapObject& self) {
  VT_PY_TRY(Ref list, owned(PyList_New(0)));
  core::BufferState& buffer = self.contents.buffer;
  // With no pending buffer there is nothing to drain: the empty list is returned and the buffer is
  // left untouched.
  if (!buffer.pending) return list;
  // Taken out before converting, like the errors: entries not yet applied to this map leave the
  // worker only through this list, and a failed conversion drops the batch rather than keeping
  // half of it.
  std::vector<core::BufferedInteraction> taken = std::exchange(*buffer.pending, {});
  buffer.applied = 0;
  for (const core::BufferedInteraction& entry : taken) {
    VT_PY_TRY(Ref dict, interaction_dict(entry));
    VT_PY_CHECK(status(PyList_Append(list.get(), dict.get())));
  }
  return list;
}

PyResult<Ref> drain_errors(CoverageMapObject& self) {
  VT_PY_TRY(Ref list, owned(PyList_New(0)));
  // Taken out first: should a conversion fail, the entries not yet converted are dropped with
  // the rest of the batch rather than handed out twice.
  std::vector<core::BufferedError> errors = std::exchange(self.contents.buffer.errors, {});
  for (const core::BufferedError& error : errors) {
    VT_PY_TRY(Ref dict, owned(PyDict_New()));
    VT_PY_CHECK(set_item_str(dict.get(), "method", http::method_name(error.method)));
    VT_PY_CHECK(set_item_str(dict.get(), "path", error.path));
    VT_PY_CHECK(set_item_str(dict.get(), "message", error.message));
    VT_PY_CHECK(status(PyList_Append(list.get(), dict.get())));
  }
  return list;
}

PyResult<Ref> get_options(CoverageMapObject& self) {
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  VT_PY_CHECK(set_item_optional_str(dict.get(), "base_path", self.contents.buffer.base_path));
  VT_PY_CHECK(set_item_optional_str(dict.get(), "location", self.contents.buffer.location));
  return dict;
}

PyResult<Ref> get_schema(CoverageMapObject& self) {
  // A map without a document answers None.
  if (!self.contents.buffer.document) return Ref::borrow(Py_None);
  return document_to_python(*self.contents.buffer.document);
}

}  // namespace vt::python
