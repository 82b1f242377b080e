// The report methods of CoverageMap that render the whole coverage model: each applies the
// buffered interactions once, then returns the report, writes it to a file, or hands it over as
// a dict.
#pragma once

#include "python/binder.h"
#include "python/coverage_map.h"

namespace vt::python {

inline constexpr std::string_view kDefaultJsonReportFile = "coverage.json";
inline constexpr std::string_view kDefaultMarkdownReportFile = "coverage.md";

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

inline constexpr Param kGenerateTextReportParams[] = {
    {.name = "width", .required = true, .keyword_only = true},
    {.name = "colored", .required = false, .keyword_only = true},
    {.name = "skip_covered", .required = false, .keyword_only = true},
    {.name = "skip_empty", .required = false, .keyword_only = true},
    {.name = "show_missing", .required = false, .keyword_only = true},
};
inline constexpr Signature kGenerateTextReportSignature{"CoverageMap.generate_text_report()",
                                                        kGenerateTextReportParams};
// The terminal table fitted to `width`; `show_missing` may only name "parameter" (any case).
PyResult<Ref> generate_text_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kGenerateMarkdownReportParams[] = {
    {.name = "report_url", .required = false, .keyword_only = true},
    {.name = "weak_threshold", .required = false, .keyword_only = true},
    {.name = "is_pull_request", .required = false, .keyword_only = true},
    {.name = "sub_text", .required = false, .keyword_only = true},
    {.name = "columns", .required = false, .keyword_only = true},
};
inline constexpr Signature kGenerateMarkdownReportSignature{"CoverageMap.generate_markdown_report()",
                                                            kGenerateMarkdownReportParams};
// The Markdown pull-request comment as a str.
PyResult<Ref> generate_markdown_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kSaveMarkdownReportParams[] = {
    {.name = "output_file", .required = false, .keyword_only = true},
    {.name = "report_url", .required = false, .keyword_only = true},
    {.name = "weak_threshold", .required = false, .keyword_only = true},
    {.name = "is_pull_request", .required = false, .keyword_only = true},
    {.name = "sub_text", .required = false, .keyword_only = true},
    {.name = "columns", .required = false, .keyword_only = true},
};
inline constexpr Signature kSaveMarkdownReportSignature{"CoverageMap.save_markdown_report()",
                                                        kSaveMarkdownReportParams};
// Writes the Markdown comment to `output_file` (default "coverage.md"); returns None or raises.
PyResult<Ref> save_markdown_report(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
