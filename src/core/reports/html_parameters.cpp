/*
 * Writes the parameter sections of an operation's accordion. For an operation with traffic, each
 * parameter's keyword counts are taken once, summed into the section header and then repeated on
 * the parameter's own item row. Without traffic, the header and items only say "not covered". In
 * both cases every item is followed by its annotated schema view. All sections of one operation
 * share the page's view counter and the operation's view_written flag.
 */
#include "core/reports/html_parameters.h"

#include <vector>

#include "core/reports/counting.h"
#include "core/reports/html_components.h"
#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "core/reports/html_schema_view.h"
#include "jcover/annotated_printer.h"

namespace vt::core::reports {

namespace {

// Serializes the schema with each line tagged by its keyword coverage, adds the referenced
// components and writes the view. The column header row goes only with the operation's first view,
// because view_written is set after the first call. The view is given the counter's value before
// the increment, so views are numbered in page order.
void write_parameter_view(std::uint64_t& schema_views, std::string& out, const Parameter& parameter,
                          bool& view_written) {
  std::vector<jcover::AnnotatedLine> lines =
      jcover::serialize_with_coverage(parameter.schema, parameter.keywords);
  const SchemaView view = collect_referenced_components(std::move(lines), parameter.schema);
  write_schema_view(out, view, !view_written, schema_views);
  ++schema_views;
  view_written = true;
}

}  // namespace

SectionCounts section_keyword_counts(const jcover::KeywordMap& map) {
  SectionCounts counts;
  // Entries that is_counted_keyword rejects add to neither count, so covered never exceeds total.
  for (const auto& [pointer, entry] : map) {
    if (!is_counted_keyword(pointer, entry)) continue;
    ++counts.total;
    if (is_covered_on_page(entry)) ++counts.covered;
  }
  return counts;
}

void write_parameter_section(std::uint64_t& schema_views, std::string& out, std::string_view title,
                             std::span<const Parameter* const> parameters, bool& view_written) {
  if (parameters.empty()) return;
  // The counts are kept per parameter because the header needs their sum before any item row is
  // written, and the item rows reuse them afterwards.
  std::vector<SectionCounts> counts;
  counts.reserve(parameters.size());
  SectionCounts sum;
  for (const Parameter* parameter : parameters) {
    counts.push_back(section_keyword_counts(parameter->keywords));
    sum.covered += counts.back().covered;
    sum.total += counts.back().total;
  }
  append_all(out, "<div class=\"op-section\"><span>", title, "</span><span class=\"op-section-meta\"><b>");
  append_decimal(out, sum.covered);
  out += " of ";
  append_decimal(out, sum.total);
  out += "</b> keywords covered</span></div>";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const SectionCounts& own = counts[i];
    out += "<div class=\"op-item\"><span class=\"op-item-name\">";
    escape_html_content(out, parameters[i]->name);
    out += "</span><span class=\"op-item-meta";
    // For example, 0 of 0 gives "muted", 3 of 3 gives "ok" and 2 of 3 gives "bad".
    out += own.total == 0 ? " muted" : own.covered == own.total ? " ok" : " bad";
    out += "\">";
    if (own.total == 0) {
      out += "no keywords";
    } else {
      append_decimal(out, own.covered);
      out += " / ";
      append_decimal(out, own.total);
    }
    out += "</span></div>";
    write_parameter_view(schema_views, out, *parameters[i], view_written);
  }
}

// Reads no keyword counts: every item is marked "bad", but each still gets its schema view through
// the same shared counter and flag.
void write_uncovered_parameter_section(std::uint64_t& schema_views, std::string& out, std::string_view title,
                                       std::span<const Parameter* const> parameters, bool& view_written) {
  if (parameters.empty()) return;
  append_all(out, "<div class=\"op-section\"><span>", title,
             "</span><span class=\"op-section-meta bad\">not covered</span></div>");
  for (const Parameter* parameter : parameters) {
    out += "<div class=\"op-item\"><span class=\"op-item-name\">";
    escape_html_content(out, parameter->name);
    out += "</span><span class=\"op-item-meta bad\">no coverage data</span></div>";
    write_parameter_view(schema_views, out, *parameter, view_written);
  }
}

}  // namespace vt::core::reports
