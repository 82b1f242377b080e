// The report methods of CoverageMap that render the whole coverage model: each applies the
// buffered interactions once, then returns the report, writes it to a file, or hands it over as
// a dict.
#pragma once

#include "python/binder.h"
#include "python/coverage_map.h"

namespace vt::python {

inline constexpr std::string_view kDefaultJsonReportFile = "coverage.json";

inline constexpr Signature kGenerateJsonReportSignature = no_arguments("CoverageMap.generate_json_report()");
// The compact JSON report as a str.
PyResult<Ref> generate_json_report(CoverageMapObject& self);

inline constexpr Param kSaveJsonReportParams[] = {{.name = "output_file", .required = false, .keyword_only = true}};
inline constexpr Signature kSaveJsonReportSignature{"CoverageMap.save_json_report()", kSaveJsonReportParams};
// Writes the JSON report to `output_file` (default "coverage.json"); returns None or raises OSError.
PyResult<Ref> save_json_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Signature kBuildJsonReportSignature = no_arguments("CoverageMap.build_json_report()");
// The JSON report as a dict with the JSON text's keys, in the same order.
PyResult<Ref> build_json_report(CoverageMapObject& self);

}  // namespace vt::python
