/*
 * Implements CoverageMap.record_error: three str arguments, the method name parsed to an HTTP
 * method, then the message recorded in the map's contents.
 */
#include "python/recording.h"

#include <string>

#include "core/openapi/state.h"
#include "http/methods.h"
#include "python/convert.h"

namespace vt::python {

PyResult<Ref> record_error(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(PyObject * method, args.convert(0, str_argument));
  VT_PY_TRY(PyObject * path, args.convert(1, str_argument));
  VT_PY_TRY(PyObject * message, args.convert(2, str_argument));
  std::string method_text = lossy_utf8(method);
  http::Method code = http::parse_method_name(method_text);
  // An unrecognised method name raises ValueError before anything is recorded; path and message
  // are converted only after this check passes.
  if (code == http::Method::none) {
    return value_error(http::format_invalid_method_error(http::InvalidMethodError{std::move(method_text)}));
  }
  core::record_operation_error(self.contents, code, lossy_utf8(path), lossy_utf8(message));
  return Ref::borrow(Py_None);
}

}  // namespace vt::python
