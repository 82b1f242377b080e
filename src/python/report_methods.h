// The report methods of CoverageMap that render the whole coverage model: each applies the
// buffered interactions once, then returns the report, writes it to a file, or hands it over as
// a dict.
#pragma once

#include "python/binder.h"
#include "python/coverage_map_object.h"

namespace vt::python {

inline constexpr std::string_view kDefaultJsonReportFile = "coverage.json";
inline constexpr std::string_view kDefaultMarkdownReportFile = "coverage.md";
inline constexpr std::string_view kDefaultHtmlReportFile = "coverage.html";

inline constexpr Param kGenerateReportParams[] = {
    {.name = "format", .required = false, .keyword_only = true},
    {.name = "title", .required = false, .keyword_only = true},
};
inline constexpr Signature kGenerateReportSignature{"CoverageMap.generate_report()", kGenerateReportParams};
// The report in `format` ("html" by default, "json" or "markdown", compared exactly) as a str; any
// other format raises ValueError after the buffered interactions have been applied.
PyResult<Ref> generate_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kSaveReportParams[] = {
    {.name = "output_file", .required = false, .keyword_only = true},
    {.name = "format", .required = false, .keyword_only = true},
    {.name = "title", .required = false, .keyword_only = true},
    {.name = "show_suggestions", .required = false, .keyword_only = true},
};
inline constexpr Signature kSaveReportSignature{"CoverageMap.save_report()", kSaveReportParams};
// Writes the report in `format` to `output_file`, by default the format's own file ("coverage.html",
// "coverage.json", "coverage.md"); `show_suggestions` only changes the HTML page.
PyResult<Ref> save_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kGenerateHtmlReportParams[] = {{.name = "title", .required = false, .keyword_only = true}};
inline constexpr Signature kGenerateHtmlReportSignature{"CoverageMap.generate_html_report()",
                                                        kGenerateHtmlReportParams};
// The HTML page as a str, titled `title` or "Veldmark Report"; never with suggestions.
PyResult<Ref> generate_html_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kSaveHtmlReportParams[] = {
    {.name = "output_file", .required = false, .keyword_only = true},
    {.name = "title", .required = false, .keyword_only = true},
};
inline constexpr Signature kSaveHtmlReportSignature{"CoverageMap.save_html_report()", kSaveHtmlReportParams};
// Writes the HTML page to `output_file` (default "coverage.html"); returns None or raises OSError.
PyResult<Ref> save_html_report(CoverageMapObject& self, const BoundArgs& args);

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
