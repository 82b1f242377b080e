/*
 * Turns a Python list of recorded exchanges for one operation into core interactions and hands
 * them to the batch recorder in a single call. It then reports the keyword outcomes as (label,
 * kind) tuples. Each entry is read through its request, url, response and timestamp attributes.
 * The whole list is read before anything is recorded, so a failing entry leaves the map unchanged.
 * Ordinary read failures are reworded with the entry's index and the exception's type name, while
 * interrupts pass through as they are.
 */
#include "python/coverage_map/dravelkin.h"

#include <string>
#include <vector>

#include "core/trace/dravelkin_batch.h"
#include "http/methods.h"
#include "http/request.h"
#include "python/binding/convert.h"
#include "python/capture/readers.h"

namespace vt::python {

namespace {

// PyList_Check also accepts list subclasses; the walk below relies on the list API directly.
PyResult<PyObject*> list_argument(PyObject* value) {
  if (!PyList_Check(value)) return downcast_error(value, "list");
  return value;
}

const char* kind_name(core::HitKind kind) {
  switch (kind) {
    case core::HitKind::valid:
      return "valid";
    case core::HitKind::invalid:
      return "invalid";
    case core::HitKind::not_applicable:
      // A not-applicable outcome is shown to Python as "skipped".
      return "skipped";
  }
  // Reached only for a value outside the enumerators, which is reported as skipped too.
  return "skipped";
}

// The method is not read from the entry: every entry gets the method given for the whole batch.
// The url must be exactly a str, not a subclass.
PyResult<core::Interaction> read_entry(PyObject* entry, http::Method method) {
  VT_PY_TRY(Ref request, read_attribute<"request">(entry));
  VT_PY_TRY(Ref url, read_attribute<"url">(request.get()));
  if (!PyUnicode_CheckExact(url.get())) return downcast_error(url.get(), "str");
  VT_PY_TRY(Body body, read_body_attribute(request.get()));
  VT_PY_TRY(http::HeaderMap headers, read_header_map(request.get()));
  Result<http::Request> built =
      http::new_request(method, lossy_utf8(url.get()), std::move(headers), std::move(body));
  if (!built) return value_error("Invalid request URL: " + built.message());
  // No response and timestamp 0.0 are placeholders that the steps below replace.
  core::Interaction interaction{std::move(built).value(), std::nullopt, 0.0};

  VT_PY_TRY(Ref response, read_attribute<"response">(entry));
  // A response of None keeps the interaction without a response; any other object must carry a
  // status, elapsed time, body and headers.
  if (response.get() != Py_None) {
    VT_PY_TRY(std::uint16_t status, read_status(response.get()));
    VT_PY_TRY(float elapsed, read_elapsed_seconds(response.get()));
    VT_PY_TRY(Body response_body, read_body_attribute(response.get()));
    VT_PY_TRY(http::HeaderMap response_headers, read_header_map(response.get()));
    interaction.response =
        core::RecordedResponse{status, std::move(response_headers), std::move(response_body), elapsed};
  }
  VT_PY_TRY(Ref timestamp, read_attribute<"timestamp">(entry));
  VT_PY_TRY(interaction.timestamp, extract_timestamp(timestamp.get()));
  return interaction;
}

// "TypeName: message", the way the failure of one entry is reported. An interrupt that comes
// while the failure is worded is returned instead.
PyResult<std::string> describe_failure(PyError error) {
  Ref exception = std::move(error).into_exception();
  std::string text;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception.get()));
  // The type's qualified name is preferred. When reading it fails for an ordinary reason, or it is
  // not a str, type_name supplies the name instead.
  VT_PY_TRY(Ref qualname, or_if_ordinary(read_attribute<"__qualname__">(type), Ref()));
  text =
      qualname && PyUnicode_Check(qualname.get()) ? lossy_utf8(qualname.get()) : type_name(exception.get());
  text += ": ";
  VT_PY_TRY(std::string message, exception_text(exception.get()));
  return text + message;
}

}  // namespace

PyResult<Ref> record_dravelkin_interactions(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(PyObject * method, args.convert(0, str_argument));
  VT_PY_TRY(PyObject * path, args.convert(1, str_argument));
  VT_PY_TRY(PyObject * list, args.convert(2, list_argument));
  std::string method_text = lossy_utf8(method);
  http::Method code = http::parse_method_name(method_text);
  if (code == http::Method::none) {
    return value_error(http::format_invalid_method_error(http::InvalidMethodError{std::move(method_text)}));
  }
  std::string path_text = lossy_utf8(path);

  Py_ssize_t initial_length = PyList_Size(list);
  std::vector<core::Interaction> interactions;
  // The length taken once before the walk sizes the vector, so it does not grow while entries are
  // read.
  interactions.reserve(static_cast<std::size_t>(initial_length));
  // Entries added meanwhile are not read; a list that shrinks ends the walk early.
  for (Py_ssize_t i = 0; i < initial_length && i < PyList_Size(list); ++i) {
    // A null item means the index fell outside a list that shrank. The error is cleared and the
    // walk stops with the entries read so far.
    Ref entry = Ref::steal(compat_list_get_item_ref(list, i));
    if (!entry) {
      PyErr_Clear();
      break;
    }
    PyResult<core::Interaction> read = read_entry(entry.get(), code);
    if (!read) {
      // Only an ordinary exception is worded into the error; an interrupt goes on unchanged.
      if (!read.error().is_ordinary()) return std::move(read).error();
      VT_PY_TRY(std::string failure, describe_failure(std::move(read).error()));
      // For example, a KeyError raised while reading entry 3 becomes ValueError "Error parsing
      // interaction at index 3: KeyError: ...".
      return value_error("Error parsing interaction at index " + std::to_string(i) + ": " + failure);
    }
    interactions.push_back(std::move(read).value());
  }

  // The interactions are moved into the batch only after every entry was read, so the map records
  // either all of them or none.
  std::vector<core::KeywordHit> hits =
      core::record_dravelkin_batch(self.contents, code, path_text, std::move(interactions));
  // Each tuple's reference is handed to its slot with SET_ITEM. If a later conversion fails, the
  // partly filled list is released through its Ref.
  VT_PY_TRY(Ref result, owned(PyList_New(static_cast<Py_ssize_t>(hits.size()))));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Labels are decoded with replacement, so invalid UTF-8 in a label cannot make the call fail.
    VT_PY_TRY(Ref label, owned(PyUnicode_DecodeUTF8(
                             hits[i].text.data(), static_cast<Py_ssize_t>(hits[i].text.size()), "replace")));
    VT_PY_TRY(Ref kind, owned(PyUnicode_FromString(kind_name(hits[i].kind))));
    VT_PY_TRY(Ref tuple, owned(PyTuple_Pack(2, label.get(), kind.get())));
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), tuple.release());
  }
  return result;
}

}  // namespace vt::python
