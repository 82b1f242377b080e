/*
 * Renders the coverage model as HTML, JSON, Markdown or terminal text for CoverageMap's report
 * methods. Every entry point converts and validates its arguments, applies the pending
 * interactions, then renders from the model. The save variants pass the text to write_report_file
 * and turn its failure message into OSError. generate_report and save_report dispatch on a format
 * string through render_in_format, while the per-format methods call the writers directly.
 * build_json_report returns the report model as Python dicts instead of text.
 */
#include "python/coverage_map/report_methods.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/html_report.h"
#include "core/reports/json_report.h"
#include "core/reports/markdown_report.h"
#include "core/reports/report_file.h"
#include "core/reports/report_model.h"
#include "core/reports/report_options.h"
#include "core/reports/text_report.h"
#include "core/trace/state.h"
#include "python/binding/convert.h"
#include "python/binding/dict_items.h"
#include "python/coverage_map/report_value.h"

namespace vt::python {

namespace {

// Interactions kept for tracing together, or buffered for another process, are traced into this
// map's model first, so every report reflects everything recorded before the call.
void apply_pending(CoverageMapObject& self) { core::apply_pending_interactions(self.contents); }

PyResult<Ref> save_text(std::optional<std::string_view> output_file, std::string_view default_file,
                        std::string_view text) {
  // write_report_file returns a failure message or nothing, and nothing means the file was
  // written. Without output_file, the format's default file name is used.
  if (auto failure = core::reports::write_report_file(output_file.value_or(default_file), text)) {
    return PyError(PyExc_OSError, std::move(*failure));
  }
  return Ref::borrow(Py_None);
}

core::reports::HtmlReportOptions html_options(std::optional<std::string_view> title, bool show_suggestions) {
  core::reports::HtmlReportOptions options;
  // A title that is left out or None keeps the options' default title; only a given title replaces
  // it.
  if (title) options.title.assign(*title);  // an empty title stays empty
  options.show_suggestions = show_suggestions;
  return options;
}

// A report of the generic entry points, with the file it is saved to unless the caller names one.
struct FormattedReport {
  std::string text;
  // Always points at one of the kDefault constants, which live for the whole program, so the view
  // stays valid after return.
  std::string_view default_file;
};

// Applies pending first, so an unknown format is refused only after the buffered interactions
// have reached the model, exactly as a known one would leave it.
PyResult<FormattedReport> render_in_format(CoverageMapObject& self, std::string_view format,
                                           std::optional<std::string_view> title, bool show_suggestions) {
  apply_pending(self);
  const core::CoverageModel& model = self.contents.model;
  if (format == "markdown") {
    // The generic path uses default Markdown options, and title and show_suggestions have no
    // effect for this format; only generate_markdown_report and save_markdown_report take Markdown
    // arguments.
    return FormattedReport{
        core::reports::write_markdown_report(model.paths, core::reports::MarkdownOptions{}),
        kDefaultMarkdownReportFile};
  }
  if (format == "html") {
    return FormattedReport{core::reports::write_html_report(model, html_options(title, show_suggestions)),
                           kDefaultHtmlReportFile};
  }
  if (format == "json")
    return FormattedReport{core::reports::write_json_report(model), kDefaultJsonReportFile};
  // For example, format "HTML" raises ValueError "Invalid format: 'HTML'. Supported formats: html,
  // json, markdown", since the comparison is exact.
  std::string message = "Invalid format: '";
  message.append(format);
  message += "'. Supported formats: html, json, markdown";
  return value_error(std::move(message));
}

// Converts the Markdown arguments starting at argument `first` (report_url, weak_threshold,
// is_pull_request, sub_text, columns), validating the columns; nothing is applied yet.
PyResult<core::reports::MarkdownOptions> markdown_options(const BoundArgs& args, std::size_t first) {
  core::reports::MarkdownOptions options;
  VT_PY_TRY(std::optional<std::string_view> report_url, args.convert(first, optional_text_argument));
  VT_PY_TRY(std::optional<double> weak_threshold, args.convert(first + 1, optional_float_argument));
  VT_PY_TRY(options.is_pull_request, args.flag(first + 2));
  VT_PY_TRY(std::optional<std::string_view> sub_text, args.convert(first + 3, optional_text_argument));
  VT_PY_TRY(std::optional<std::vector<std::string>> columns, args.convert(first + 4, text_list_argument));
  // Columns are parsed before any option is set, so a bad column list raises ValueError with no
  // options half-filled.
  Result<core::reports::ReportColumns> parsed = core::reports::parse_markdown_columns(columns);
  if (!parsed) return value_error(parsed.message());
  if (report_url) options.report_url.emplace(*report_url);
  if (sub_text) options.sub_text.emplace(*sub_text);
  // weak_threshold_or_default supplies a threshold when the caller gave none.
  options.weak_threshold = core::reports::weak_threshold_or_default(weak_threshold);
  options.columns = *parsed;
  return options;
}

}  // namespace

PyResult<Ref> generate_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::string_view format, args.text(0));
  VT_PY_TRY(std::optional<std::string_view> title, args.convert(1, optional_text_argument));
  // generate_report never shows suggestions; only save_report passes its flag on.
  VT_PY_TRY(FormattedReport report, render_in_format(self, format, title, false));
  return new_str(report.text);
}

PyResult<Ref> save_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> output_file, args.convert(0, optional_text_argument));
  VT_PY_TRY(std::string_view format, args.text(1));
  VT_PY_TRY(std::optional<std::string_view> title, args.convert(2, optional_text_argument));
  VT_PY_TRY(bool show_suggestions, args.flag(3));
  VT_PY_TRY(FormattedReport report, render_in_format(self, format, title, show_suggestions));
  return save_text(output_file, report.default_file, report.text);
}

PyResult<Ref> generate_html_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> title, args.convert(0, optional_text_argument));
  apply_pending(self);
  // Works like generate_report with format "html" but without the format check, and suggestions
  // are always off.
  return new_str(core::reports::write_html_report(self.contents.model, html_options(title, false)));
}

PyResult<Ref> save_html_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> output_file, args.convert(0, optional_text_argument));
  VT_PY_TRY(std::optional<std::string_view> title, args.convert(1, optional_text_argument));
  apply_pending(self);
  const std::string text = core::reports::write_html_report(self.contents.model, html_options(title, false));
  return save_text(output_file, kDefaultHtmlReportFile, text);
}

PyResult<Ref> generate_json_report(CoverageMapObject& self) {
  apply_pending(self);
  return new_str(core::reports::write_json_report(self.contents.model));
}

PyResult<Ref> save_json_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> output_file, args.convert(0, optional_text_argument));
  apply_pending(self);
  const std::string text = core::reports::write_json_report(self.contents.model);
  return save_text(output_file, kDefaultJsonReportFile, text);
}

PyResult<Ref> build_json_report(CoverageMapObject& self) {
  apply_pending(self);
  // The report model is turned into a value tree and converted to dicts and lists rather than
  // serialized to text.
  const core::reports::CoverageReport report = core::reports::build_report_model(self.contents.model);
  return report_value_to_python(core::reports::json_report_tree(report));
}

PyResult<Ref> generate_text_report(CoverageMapObject& self, const BoundArgs& args) {
  core::reports::TextReportOptions options;
  VT_PY_TRY(options.width, args.convert(0, size_argument));
  VT_PY_TRY(options.colored, args.flag(1));
  VT_PY_TRY(options.skip_covered, args.flag(2));
  VT_PY_TRY(options.skip_empty, args.flag(3));
  VT_PY_TRY(std::optional<std::vector<std::string>> show_missing, args.convert(4, text_list_argument));
  // parse_show_missing reduces the list to one flag saying whether missing parameters are listed.
  // Any other entry raises ValueError before the pending interactions are applied.
  Result<bool> show_missing_parameters = core::reports::parse_show_missing(show_missing);
  if (!show_missing_parameters) return value_error(show_missing_parameters.message());
  options.show_missing_parameters = *show_missing_parameters;
  apply_pending(self);
  return new_str(core::reports::write_text_report(self.contents.model, options));
}

PyResult<Ref> generate_markdown_report(CoverageMapObject& self, const BoundArgs& args) {
  // The Markdown options start at argument 0 here but at argument 1 in save_markdown_report, where
  // output_file comes first.
  VT_PY_TRY(core::reports::MarkdownOptions options, markdown_options(args, 0));
  apply_pending(self);
  // The Markdown writer works on the model's paths alone, as in the generic format path.
  return new_str(core::reports::write_markdown_report(self.contents.model.paths, options));
}

PyResult<Ref> save_markdown_report(CoverageMapObject& self, const BoundArgs& args) {
  VT_PY_TRY(std::optional<std::string_view> output_file, args.convert(0, optional_text_argument));
  VT_PY_TRY(core::reports::MarkdownOptions options, markdown_options(args, 1));
  apply_pending(self);
  const std::string text = core::reports::write_markdown_report(self.contents.model.paths, options);
  return save_text(output_file, kDefaultMarkdownReportFile, text);
}

}  // namespace vt::python
