// The annotated schema table of the HTML report: one row per printed schema line with a valid
// and an invalid column, and the layout of a schema's referenced components.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/reports/html_components.h"
#include "jcover/annotated_printer.h"

namespace vt::core::reports {

// Writes one view; `header` asks for the column header row of the main table, `number` is the
// view's page-wide number used in the component anchors ("acc{number}-ref-{name}").
void write_schema_view(std::string& out, const SchemaView& view, bool header, std::uint64_t number);

// Writes one table of lines, numbered from 1.
void write_schema_rows(std::string& out, std::span<const jcover::AnnotatedLine> lines, bool header,
                       std::uint64_t number);

}  // namespace vt::core::reports
