/*
 * Builds the terminal coverage report. Each operation's parameters are classified as missed,
 * partial or covered; the counts become table rows with a cover percentage and a colour, and are
 * summed into a TOTAL row that write_text_report appends last. build_operations_table lays the
 * rows out as a TextTable, and its render fits them to the requested width. When asked, the
 * never-seen parameters, grouped by location, follow in the same string. Operations are visited in
 * model order through next_method_operation, with a position cursor owned by each loop.
 */
#include "core/reports/text_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/reports/counting.h"
#include "core/reports/display_width.h"
#include "core/reports/string_writer.h"

namespace vt::core::reports {

namespace {

constexpr std::size_t kNumberPadding = 3;
// Absolute tolerance for the 100% test in cover_color: only covers within 2^-52 of 100 count as
// full.
constexpr double kFullCoverTolerance = 2.220446049250313e-16;  // 2^-52

// Every counted keyword entry must be full; entries that is_counted_keyword rejects never block
// it, and a parameter without counted entries is fully tested.
bool fully_tested(const Parameter& parameter) {
  for (const auto& [pointer, entry] : parameter.keywords) {
    if (is_counted_keyword(pointer, entry) && !is_full(entry)) return false;
  }
  return true;
}

bool any_parameter_seen(const Operation& operation) {
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.keywords.presence_count > 0) return true;
  }
  return false;
}

// No parameters gives no percentage, so the cell shows "-" instead of dividing by zero; 2 covered
// of 3 gives 66.666…, shown as "66.67%".
std::optional<double> cover_of(std::uint64_t covered, std::uint64_t params) {
  if (params == 0) return std::nullopt;
  return static_cast<double>(covered) / static_cast<double>(params) * 100.0;
}

// Colour 31 gives ESC[31m, the text, then the reset ESC[m; colour 0 leaves the text bare.
std::string coloured(std::string text, std::uint8_t color) {
  if (color == 0) return text;
  std::string out;
  StringWriter writer(out);
  writer.format("\x1b[{}m{}\x1b[m", static_cast<unsigned>(color), text);
  return out;
}

std::string decimal(std::uint64_t value) {
  std::string out;
  StringWriter(out).write_uint(value);
  return out;
}

std::string percent_text(std::optional<double> cover) {
  if (!cover) return "-";
  char buffer[32];
  // A negative or truncated snprintf result is treated as an invariant failure, not returned as
  // partial text.
  const int length = std::snprintf(buffer, sizeof buffer, "%.2f%%", *cover);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer)
    invariant_failed("Failed to write to a buffer");
  return std::string(buffer, static_cast<std::size_t>(length));
}

OperationsTableRow make_row(http::Method method, std::string_view path, const ParameterClasses& classes,
                            bool colored) {
  OperationsTableRow row;
  row.method = method;
  row.path = path;
  row.missed = classes.missed;
  row.partial = classes.partial;
  // params counts all three classes: missed 1, partial 1, covered 2 gives params 4 and a cover of
  // 50.
  row.params = classes.missed + classes.partial + classes.covered;
  row.cover = cover_of(classes.covered, row.params);
  row.color = cover_color(row.cover, colored);
  return row;
}

struct LocationGroup {
  ParameterLocation location;
  std::vector<std::string_view> names;
};

// The never-seen parameters of an operation, grouped by location in order of each location's
// first parameter.
std::vector<LocationGroup> missing_parameters(const Operation& operation) {
  std::vector<LocationGroup> groups;
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.keywords.presence_count > 0) continue;
    LocationGroup* group = nullptr;
    // A new group is added only when no existing one matches, so each location has one group, in
    // order of first appearance.
    for (LocationGroup& existing : groups) {
      if (existing.location == parameter.location) group = &existing;
    }
    if (group == nullptr) group = &groups.emplace_back(LocationGroup{parameter.location, {}});
    group->names.push_back(parameter.name);
  }
  return groups;
}

void write_missing_parameters(const CoverageModel& model, const TextReportOptions& options,
                              StringWriter& out) {
  bool first = true;
  for (const PathItem& item : model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      const Operation& operation = *entry->second;
      // Under skip_empty this drops the same operations as the table; an operation skipped there
      // as fully covered has no missed parameters, so its groups are empty.
      if (options.skip_empty && !any_parameter_seen(operation)) continue;
      const std::vector<LocationGroup> groups = missing_parameters(operation);
      if (groups.empty()) continue;
      // The heading is written once, before the first operation with missing parameters; with
      // none, nothing is appended.
      if (first) out.write("\n\nUncovered Parameters:");
      first = false;
      out.format("\n{} {}:", http::method_name(entry->first), visible_controls(item.path));
      for (const LocationGroup& group : groups) {
        if (group.names.empty()) invariant_failed("Parameters list is never empty");
        out.format("\n    {}: ", std::string_view(parameter_location_word(group.location)));
        for (std::size_t i = 0; i < group.names.size(); ++i) {
          if (i > 0) out.write(", ");
          out.write(visible_controls(group.names[i]));
        }
      }
    }
  }
}

}  // namespace

// Presence is checked first, so a never-seen parameter is missed whatever its keyword entries
// hold; only seen parameters are judged by their keywords.
ParameterClasses classify_parameters(const Operation& operation) {
  ParameterClasses classes;
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.keywords.presence_count == 0) {
      ++classes.missed;
    } else if (fully_tested(parameter)) {
      ++classes.covered;
    } else {
      ++classes.partial;
    }
  }
  return classes;
}

std::uint8_t cover_color(std::optional<double> cover, bool colored) {
  if (!colored || !cover) return 0;
  // SGR green at 100, yellow from 80, red below: 79.99 gives 31 and 80 gives 33.
  if (std::fabs(*cover - 100.0) < kFullCoverTolerance) return 32;
  return *cover >= 80.0 ? 33 : 31;
}

std::array<std::string, 5> operations_table_header() {
  return {"Operation", "Params", "Missed", "Partial", "Cover"};
}

std::array<std::string, 5> operations_table_row(const OperationsTableRow& row) {
  std::string operation;
  if (row.is_total) {
    operation = "TOTAL";
  } else {
    StringWriter(operation).format("{} {}", http::method_name(row.method), visible_controls(row.path));
  }
  // Only the Missed, Partial and Cover cells are coloured; the Operation and Params cells stay
  // plain.
  return {std::move(operation), decimal(row.params), coloured(decimal(row.missed), row.color),
          coloured(decimal(row.partial), row.color), coloured(percent_text(row.cover), row.color)};
}

TextTable build_operations_table(std::span<const OperationsTableRow> rows) {
  TextTable table(5);
  ColumnFormat& operation = table.column(0);
  operation.alignment = Alignment::left;
  operation.min_width = kOperationColumnMinWidth;
  // The number columns are right-aligned with three spaces of left padding, which render counts in
  // each column's width and never narrows away.
  for (std::size_t c = 1; c < 5; ++c) {
    ColumnFormat& number = table.column(c);
    number.alignment = Alignment::right;
    number.padding_left = kNumberPadding;
  }
  auto add = [&table](std::array<std::string, 5> cells) {
    table.add_row(std::vector<std::string>(std::make_move_iterator(cells.begin()),
                                           std::make_move_iterator(cells.end())));
  };
  add(operations_table_header());
  for (const OperationsTableRow& row : rows) add(operations_table_row(row));
  // Table row 0 is the header, so the line above row 1 sits under it, and the line above index
  // rows.size() sits between the last data row and TOTAL.
  table.add_horizontal_line(1);
  if (!rows.empty() && rows.back().is_total) table.add_horizontal_line(rows.size());
  return table;
}

std::string write_text_report(const CoverageModel& model, const TextReportOptions& options) {
  std::vector<OperationsTableRow> rows;
  ParameterClasses total;
  for (const PathItem& item : model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      const Operation& operation = *entry->second;
      const ParameterClasses classes = classify_parameters(operation);
      // A fully covered operation skipped here still adds its covered count to TOTAL. This check
      // runs before skip_empty, so an operation without parameters is dropped here and adds 0.
      if (options.skip_covered && classes.missed == 0 && classes.partial == 0) {
        total.covered += classes.covered;
        continue;
      }
      // Operations dropped by skip_empty add nothing to TOTAL.
      if (options.skip_empty && !any_parameter_seen(operation)) continue;
      total.missed += classes.missed;
      total.partial += classes.partial;
      total.covered += classes.covered;
      rows.push_back(make_row(entry->first, item.path, classes, options.colored));
    }
  }
  // TOTAL is added even when no operation has a row; it then has params 0 and shows "-".
  OperationsTableRow& total_row = rows.emplace_back(make_row(http::Method::none, {}, total, options.colored));
  total_row.is_total = true;

  // The 64-bit option is clamped to size_t's range before conversion, so it cannot wrap where
  // size_t is narrower.
  const auto width = static_cast<std::size_t>(
      std::min<std::uint64_t>(options.width, std::numeric_limits<std::size_t>::max()));
  std::string text = build_operations_table(rows).render(width, kWidestTerminal);
  // The list starts with its own line feeds, so it is appended directly after the table's last
  // line.
  if (options.show_missing_parameters) {
    StringWriter out(text);
    write_missing_parameters(model, options, out);
  }
  return text;
}

}  // namespace vt::core::reports
