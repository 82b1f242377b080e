#include "python/coverage_map/construction.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "core/load/model_loader.h"
#include "core/load/spec_text.h"
#include "core/model.h"
#include "core/trace/state.h"
#include "fetch/fetch.h"
#include "fetch/request_url.h"
#include "python/binding/convert.h"
#include "python/classes/coverage_map_object.h"
#include "python/documents/document.h"
#include "util/file_text.h"

namespace vt::python {

namespace {

std::optional<std::string> owned_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The path as text: a str, or a pathlib.Path (or subclass) through its __str__.
PyResult<std::string> path_text(PyObject* path) {
  if (PyUnicode_Check(path)) {
    VT_PY_TRY(std::string_view text, utf8_view(path));
    return std::string(text);
  }
  // Found in sys.modules when imported already (the import machinery runs only otherwise).
  VT_PY_TRY(Ref name, owned(PyUnicode_InternFromString("pathlib")));
  Ref pathlib = Ref::steal(PyImport_GetModule(name.get()));
  if (pathlib.get() == nullptr) {
    if (PyErr_Occurred() != nullptr) return PyError::fetch();
    VT_PY_TRY(pathlib, owned(PyImport_Import(name.get())));
  }
  VT_PY_TRY(Ref path_class, owned(PyObject_GetAttrString(pathlib.get(), "Path")));
  int is_path = PyObject_IsInstance(path, path_class.get());
  if (is_path < 0) return PyError::fetch();
  if (is_path == 0) return value_error("path must be a string or pathlib.Path object");
  VT_PY_TRY(Ref text, owned(PyObject_CallMethod(path, "__str__", nullptr)));
  if (!PyUnicode_Check(text.get())) return downcast_error(text.get(), "str");
  VT_PY_TRY(std::string_view view, utf8_view(text.get()));
  return std::string(view);
}

// The model the reports read. Its location is what they show, so the credentials of an http(s)
// URL are left out of it; the options keep the location exactly as given, for rebuilding.
core::CoverageModel build_model(const json::Value& document, const std::optional<std::string>& base_path,
                                const std::optional<std::string>& location) {
  std::optional<std::string> shown;
  // A location without a ':' has no scheme: no URL, so nothing to leave out (a file's path).
  if (location)
    shown = location->find(':') == std::string::npos ? *location : fetch::displayable_location(*location);
  return core::build_coverage_model(document, base_path, std::move(shown));
}

PyResult<Ref> wrap_model(core::CoverageModel model, json::Value document,
                         std::optional<std::string> base_path, std::optional<std::string> location,
                         bool buffering) {
  core::CoverageOptions options{std::move(base_path), std::move(location), std::move(document)};
  return wrap_coverage_map(core::new_coverage_state(std::move(model), buffering, std::move(options)));
}

// Detaches the calling thread from the interpreter for its lifetime; attached again on every
// way out, an exception's included.
class InterpreterReleased {
 public:
  InterpreterReleased() : state_(PyEval_SaveThread()) {}
  ~InterpreterReleased() { PyEval_RestoreThread(state_); }
  InterpreterReleased(const InterpreterReleased&) = delete;
  InterpreterReleased& operator=(const InterpreterReleased&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace

bool resolve_buffering(std::optional<bool> argument) {
  if (argument) return *argument;
  const char* value = std::getenv("_VELDMARK_XDIST");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

PyResult<Ref> finish_construction(json::Value document, std::optional<std::string> base_path,
                                  std::optional<std::string> location, bool buffering) {
  core::CoverageModel model = build_model(document, base_path, location);
  return wrap_model(std::move(model), std::move(document), std::move(base_path), std::move(location),
                    buffering);
}

PyResult<Ref> from_dict(const BoundArgs& args) {
  VT_PY_TRY(PyObject * schema, args.convert(0, dict_argument));
  VT_PY_TRY(std::optional<std::string_view> base_path, args.convert(1, optional_text_argument));
  VT_PY_TRY(std::optional<std::string_view> location, args.convert(2, optional_text_argument));
  VT_PY_TRY(std::optional<bool> buffering, args.convert(3, optional_flag_argument));
  // Copied before the conversion below runs Python code of its own.
  std::optional<std::string> base_path_text = owned_text(base_path);
  std::optional<std::string> location_text = owned_text(location);
  bool buffer = resolve_buffering(buffering);
  VT_PY_TRY(json::Value document, document_from_python(schema));
  return finish_construction(std::move(document), std::move(base_path_text), std::move(location_text),
                             buffer);
}

PyResult<Ref> from_path(const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> base_path, args.convert(1, optional_text_argument));
  VT_PY_TRY(std::optional<bool> buffering, args.convert(2, optional_flag_argument));
  std::optional<std::string> base_path_text = owned_text(base_path);
  VT_PY_TRY(std::string path, path_text(args[0]));
  bool buffer = resolve_buffering(buffering);

  json::Value document;
  {
    // The text goes as soon as it is parsed; only the document is kept.
    Result<util::FileText, util::FileReadError> read = util::read_file(path);
    if (!read) {
      if (read.error().not_found) return PyError(PyExc_FileNotFoundError, read.error().message);
      return value_error("Failed to parse schema: " +
                         core::SpecLoadError::read_failure(read.error().message).text);
    }
    Result<json::Value, core::SpecLoadError> parsed =
        core::parse_spec_file(read.value().view(), core::prefers_yaml(path));
    if (!parsed) return value_error("Failed to parse schema: " + parsed.error().text);
    document = std::move(parsed).value();
  }
  return finish_construction(std::move(document), std::move(base_path_text), std::move(path), buffer);
}

PyResult<Ref> from_url(const BoundArgs& args) {
  VT_PY_TRY(std::string_view url_view, args.convert(0, text_argument));
  VT_PY_TRY(std::optional<std::string_view> base_path, args.convert(1, optional_text_argument));
  VT_PY_TRY(std::optional<bool> buffering, args.convert(2, optional_flag_argument));
  std::string url(url_view);
  std::optional<std::string> base_path_text = owned_text(base_path);
  bool buffer = resolve_buffering(buffering);
  // Read here, while nothing can change the environment under the read.
  const fetch::ProxyEnvironment proxies = fetch::read_proxy_environment();

  std::optional<core::CoverageModel> model;
  json::Value document;
  std::string fetch_failure;
  std::string parse_failure;
  {
    // From here to the finished model no Python object is touched; other threads run meanwhile.
    InterpreterReleased released;
    const bool yaml_first = fetch::url_prefers_yaml(url);
    Result<std::string, fetch::FetchError> fetched = fetch::fetch_text(url, proxies);
    if (!fetched) {
      fetch_failure = "Failed to fetch schema: " + fetched.error().description();
    } else {
      Result<json::Value, core::SpecLoadError> parsed = [&] {
        // The text goes as soon as it is parsed; only the document is kept.
        const std::string text = std::move(fetched).value();
        return core::parse_spec_text(text, yaml_first);
      }();
      if (!parsed) {
        parse_failure = "Failed to parse schema: " + parsed.error().text;
      } else {
        document = std::move(parsed).value();
        model = build_model(document, base_path_text, url);
      }
    }
  }
  if (!fetch_failure.empty()) return PyError(PyExc_OSError, std::move(fetch_failure));
  if (!parse_failure.empty()) return value_error(std::move(parse_failure));
  return wrap_model(std::move(*model), std::move(document), std::move(base_path_text), std::move(url),
                    buffer);
}

}  // namespace vt::python
