/*
 * Builds the plain-dict views of CoverageMap. Each entry point first folds the pending
 * interactions into the map's model through current_model. It then runs one core report
 * computation over that model and turns the resulting report tree into new Python objects with
 * report_value_to_python. Nothing is cached between calls, so each view is recomputed from the
 * model at call time.
 */
#include "python/coverage_map/dict_views.h"

#include <optional>
#include <string_view>
#include <vector>

#include "core/reports/gaps.h"
#include "core/reports/statistics.h"
#include "core/reports/thresholds.h"
#include "core/reports/views.h"
#include "core/trace/state.h"
#include "python/binding/convert.h"
#include "python/coverage_map/report_value.h"

namespace vt::python {

namespace reports = core::reports;

namespace {

// The views see every interaction recorded so far, also those kept for tracing together and those
// buffered for another process.
const core::CoverageModel& current_model(CoverageMapObject& self) {
  core::apply_pending_interactions(self.contents);
  return self.contents.model;
}

}  // namespace

PyResult<Ref> statistic(CoverageMapObject& self) {
  const core::CoverageModel& model = current_model(self);
  return report_value_to_python(reports::statistics_tree(reports::compute_statistics(model.paths)));
}

PyResult<Ref> operation_report(CoverageMapObject& self, const BoundArgs& args) {
  // Both arguments are converted before the model is touched, so a bad argument raises without
  // applying the pending interactions.
  VT_PY_TRY(std::string_view method, args.convert(0, text_argument));
  VT_PY_TRY(std::string_view path, args.convert(1, text_argument));
  const core::CoverageModel& model = current_model(self);
  // The report borrows `method` and `path`; both outlive it (they belong to the call's arguments).
  std::optional<reports::OperationReport> report = reports::find_operation_report(model, method, path);
  if (!report) return Ref::borrow(Py_None);
  return report_value_to_python(reports::operation_report_tree(*report));
}

PyResult<Ref> operation_reports(CoverageMapObject& self) {
  const std::vector<reports::OperationReport> all = reports::operation_reports(current_model(self));
  return report_value_to_python(reports::operation_reports_tree(all));
}

PyResult<Ref> coverage_gaps(CoverageMapObject& self) {
  const std::vector<reports::CoverageGap> gaps = reports::coverage_gaps(current_model(self));
  return report_value_to_python(reports::coverage_gaps_tree(gaps));
}

PyResult<Ref> uncovered_keywords(CoverageMapObject& self) {
  const std::vector<reports::UncoveredKeyword> keywords = reports::uncovered_keywords(current_model(self));
  return report_value_to_python(reports::uncovered_keywords_tree(keywords));
}

PyResult<Ref> check_thresholds(CoverageMapObject& self, const BoundArgs& args) {
  reports::Thresholds thresholds;  // the arguments are the dimensions in order
  // One optional float per threshold dimension, matched by position: argument i fills values[i]. A
  // dimension whose argument yields no value sets no minimum, so a call giving only the first
  // argument checks only the first dimension.
  for (std::size_t i = 0; i < thresholds.values.size(); ++i) {
    VT_PY_TRY(thresholds.values[i], args.convert(i, optional_float_argument));
  }
  const core::CoverageModel& model = current_model(self);
  // The statistics are recomputed from the paths on each call, the same way statistic() builds
  // them, so both views work from the same numbers.
  const std::vector<reports::ThresholdViolation> violations =
      reports::check_thresholds(reports::compute_statistics(model.paths), thresholds);
  return report_value_to_python(reports::threshold_violations_tree(violations));
}

}  // namespace vt::python
