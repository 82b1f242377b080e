/*
 * Implements the JSON report methods of CoverageMap; each one applies the buffered interactions
 * before it reads the model.
 */
#include "python/report_methods.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/openapi/reports/json_report.h"
#include "core/openapi/reports/report_model.h"
#include "core/openapi/state.h"
#include "python/convert.h"
#include "python/dict_items.h"
#include "python/report_file.h"
#include "python/report_value.h"

namespace vt::python {

namespace {

// Interactions buffered for another process are traced into this map's model first, so every
// report reflects everything recorded before the call. A no-op without buffering.
void apply_pending(CoverageMapObject& self) { core::apply_pending_interactions(self.contents); }

// write_report_file returns an optional failure text: when one is present it becomes an OSError
// with that text, otherwise None is returned. A missing output_file falls back to the default,
// e.g. "coverage.json".
PyResult<Ref> save_text(std::optional<std::string_view> output_file, std::string_view default_file,
                        std::string_view text) {
  if (auto failure = write_report_file(output_file.value_or(default_file), text)) {
    return PyError(PyExc_OSError, std::move(*failure));
  }
  return Ref::borrow(Py_None);
}

}  // namespace

PyResult<Ref> generate_json_report(CoverageMapObject& self) {
  apply_pending(self);
  return new_str(core::reports::write_json_report(self.contents.model));
}

PyResult<Ref> save_json_report(CoverageMapObject& self, const BoundArgs& args) {
  // The argument is converted before apply_pending, so an invalid output_file raises without
  // applying the buffered interactions.
  VT_PY_TRY(std::optional<std::string_view> output_file, args.convert(0, optional_text_argument));
  apply_pending(self);
  const std::string text = core::reports::write_json_report(self.contents.model);
  return save_text(output_file, kDefaultJsonReportFile, text);
}

PyResult<Ref> build_json_report(CoverageMapObject& self) {
  apply_pending(self);
  // The dict is built from the report model through json_report_tree, not by parsing the JSON text
  // that the other two methods produce.
  const core::reports::CoverageReport report = core::reports::build_report_model(self.contents.model);
  return report_value_to_python(core::reports::json_report_tree(report));
}

}  // namespace vt::python
