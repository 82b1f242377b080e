// The report methods of CoverageMap that render the whole coverage model: each applies the
// buffered interactions once, then returns the report, writes it to a file, or hands it over as
// a dict.
#pragma once

#include "python/binding/binder.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

inline constexpr std::string_view kDefaultJsonReportFile = "coverage.json";
inline constexpr std::string_view kDefaultMarkdownReportFile = "coverage.md";
inline constexpr std::string_view kDefaultHtmlReportFile = "coverage.html";

// The report in `format` ("html" by default, "json" or "markdown", compared exactly) as a str; any
// other format raises ValueError after the buffered interactions have been applied.
PyResult<Ref> generate_report(CoverageMapObject& self, const BoundArgs& args);

// Writes the report in `format` to `output_file`, by default the format's own file ("coverage.html",
// "coverage.json", "coverage.md"); `show_suggestions` only changes the HTML page.
PyResult<Ref> save_report(CoverageMapObject& self, const BoundArgs& args);

// The HTML page as a str, titled `title` or "Veldmark Report"; never with suggestions.
PyResult<Ref> generate_html_report(CoverageMapObject& self, const BoundArgs& args);

// Writes the HTML page to `output_file` (default "coverage.html"); returns None or raises OSError.
PyResult<Ref> save_html_report(CoverageMapObject& self, const BoundArgs& args);

// The compact JSON report as a str.
PyResult<Ref> generate_json_report(CoverageMapObject& self);

// Writes the JSON report to `output_file` (default "coverage.json"); returns None or raises OSError.
PyResult<Ref> save_json_report(CoverageMapObject& self, const BoundArgs& args);

// The JSON report as a dict with the JSON text's keys, in the same order.
PyResult<Ref> build_json_report(CoverageMapObject& self);

// The terminal table fitted to `width`; `show_missing` may only name "parameter" (any case).
PyResult<Ref> generate_text_report(CoverageMapObject& self, const BoundArgs& args);

// The Markdown pull-request comment as a str.
PyResult<Ref> generate_markdown_report(CoverageMapObject& self, const BoundArgs& args);

// Writes the Markdown comment to `output_file` (default "coverage.md"); returns None or raises.
PyResult<Ref> save_markdown_report(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
