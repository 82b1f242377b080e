// The component split of a printed schema. A hydrated schema carries the component schemas it
// refers to inside itself ("components"/"schemas" or "definitions"); the HTML schema view shows
// them as separate blocks with their own keyword counts instead of one long listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jcover/annotated_printer.h"
#include "json/value.h"

namespace vt::core::reports {

// One component schema cut out of the printed lines: "{", the inner lines re-indented by two
// spaces, "}"; the brace lines carry the entry of the component's member line.
struct ComponentBlock {
  std::string name;
  std::vector<jcover::AnnotatedLine> lines;
  std::uint64_t covered = 0;  // inner keyword lines that are full
  std::uint64_t total = 0;    // inner keyword lines
};

// No usable container, or a root reference to a component that was not collected.
struct PlainView {
  std::vector<jcover::AnnotatedLine> lines;
};
// The container holds one name and the root refers to it.
struct SingleRefView {
  std::string name;
  std::vector<jcover::AnnotatedLine> lines;
};
// Two or more names and the root refers to a collected one; the others follow in name order.
struct RootRefView {
  ComponentBlock root;
  std::vector<ComponentBlock> others;
};
// A container and no root reference: the lines without the container, and every block.
struct WithComponentsView {
  std::vector<jcover::AnnotatedLine> main;
  std::vector<ComponentBlock> blocks;
};

using SchemaView = std::variant<PlainView, SingleRefView, RootRefView, WithComponentsView>;

// Rearranges the printer's lines of `schema` (the value they were printed from). Never fails.
SchemaView collect_referenced_components(std::vector<jcover::AnnotatedLine> lines, const json::Value& schema);

}  // namespace vt::core::reports
