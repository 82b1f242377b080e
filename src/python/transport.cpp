#include "python/transport.h"

#include <utility>
#include <vector>

#include "http/methods.h"
#include "python/dict_items.h"
#include "python/document.h"

namespace vt::python {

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
  if (!self.contents.buffer.document) return Ref::borrow(Py_None);
  return document_to_python(*self.contents.buffer.document);
}

}  // namespace vt::python
