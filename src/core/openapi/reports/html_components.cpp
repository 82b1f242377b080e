/*
 * Splits a schema's printed, annotated lines into the main schema and one block per component
 * named under "components"/"schemas" or "definitions". It works on the printed text by counting
 * brackets, not on the JSON tree. collect_referenced_components picks the container and its names,
 * cut_blocks lifts each component's lines out and re-indents them, and main_lines drops the
 * container's subtree from the rest. When the root is a "$ref", the block it names is taken out as
 * the root, and the view returned depends on how many components there are.
 */
#include "core/openapi/reports/html_components.h"

#include <limits>
#include <optional>
#include <utility>

namespace vt::core::reports {

namespace {

using jcover::AnnotatedLine;
using jcover::LineText;

std::string_view trim_leading_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r'))) ++start;
  return text.substr(start);
}

struct BracketCount {
  std::uint64_t opens = 0;
  std::uint64_t closes = 0;
};

// Brackets anywhere in the text, inside string values too: the split works on printed text only.
BracketCount count_brackets(std::string_view text) {
  BracketCount count;
  for (char c : text) {
    if (c == '{' || c == '[') ++count.opens;
    if (c == '}' || c == ']') ++count.closes;
  }
  return count;
}

// Caps at the largest value instead of wrapping, so a line with very many open brackets cannot
// turn a deep depth into a small one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whether the trimmed line begins with the quoted name and a colon.
bool starts_with_member(std::string_view trimmed, std::string_view name) {
  // Needs a quote, the name, a quote and a colon with nothing between them: for Pet, the line
  // "Pet": { passes, while "Pet" : { and "Pets": fail. The size check keeps every index in range.
  return trimmed.size() >= name.size() + 3 && trimmed[0] == '"' && trimmed.substr(1, name.size()) == name &&
         trimmed[name.size() + 1] == '"' && trimmed[name.size() + 2] == ':';
}

// Uses the line the jcover library returns for this indent and text when it returns one, and owns
// a copy of the text otherwise. Only spaces count as indent here.
LineText text_of(std::string text) {
  const std::size_t spaces = text.find_first_not_of(' ');
  if (spaces != std::string::npos) {
    if (auto shared = jcover::shared_bracket_line(spaces, std::string_view(text).substr(spaces))) return *shared;
  }
  return LineText::owned(std::move(text));
}

AnnotatedLine brace_line(std::string_view brace, const std::optional<jcover::KeywordEntry>& entry) {
  return AnnotatedLine{*jcover::shared_bracket_line(0, brace), entry};
}

// A keyword marked invalid_only needs only an invalid hit, and valid_only needs only a valid hit;
// any other polarity needs at least one of each.
bool counts_as_covered(const jcover::KeywordEntry& entry) {
  switch (entry.polarity_value()) {
    case jcover::Polarity::invalid_only:
      return entry.invalid > 0;
    case jcover::Polarity::valid_only:
      return entry.valid > 0;
    default:
      return entry.valid > 0 && entry.invalid > 0;
  }
}

// Prefers the "schemas" member of a non-empty "components" object, and falls back to "definitions"
// when there is none. A non-object or empty schema has no container.
const json::Value* component_container(const json::Value& schema) {
  if (!schema.is_object()) return nullptr;
  if (const json::Value* components = schema.find("components");
      components != nullptr && components->is_object() && components->size() > 0) {
    if (const json::Value* schemas = components->find("schemas")) return schemas;
  }
  if (schema.size() > 0) return schema.find("definitions");
  return nullptr;
}

// Takes the text after the last slash of a string "$ref", so "#/components/schemas/Pet" gives
// "Pet"; a ref without a slash is used whole.
std::optional<std::string_view> root_reference_name(const json::Value& schema) {
  const json::Value* ref = schema.is_object() ? schema.find("$ref") : nullptr;
  if (ref == nullptr || !ref->is_string()) return std::nullopt;
  std::string_view text = ref->as_string();
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// depth starts at 1 for the bracket the member line opened, base_indent is the indent of the first
// non-empty inner line, and opening_entry is reused for the closing brace.
struct OpenBlock {
  std::size_t name_index = 0;
  ComponentBlock block;
  std::uint64_t depth = 1;
  std::optional<std::size_t> base_indent;
  std::optional<jcover::KeywordEntry> opening_entry;
};

// Cuts every component out of the lines, at most one block per name; slot i belongs to names[i].
std::vector<std::optional<ComponentBlock>> cut_blocks(const std::vector<AnnotatedLine>& lines,
                                                      const std::vector<std::string_view>& names) {
  std::vector<std::optional<ComponentBlock>> collected(names.size());
  std::optional<OpenBlock> open;
  for (const AnnotatedLine& line : lines) {
    const std::string_view text = line.view();
    const std::string_view trimmed = trim_leading_space(text);
    // Outside a block, any printed line that starts with a member named after a component not yet
    // collected opens a block, not only lines under the container. The opening line is replaced by
    // a bare "{" and its brackets are not counted.
    if (!open) {
      if (!trimmed.starts_with('"')) continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (collected[i] || !starts_with_member(trimmed, names[i])) continue;
        open.emplace();
        open->name_index = i;
        open->block.name = std::string(names[i]);
        open->opening_entry = line.entry;
        open->block.lines.push_back(brace_line("{", line.entry));
        break;
      }
      continue;
    }
    // Trace: after "Pet": { the depth is 1; "id": { gives reach 2 and depth 2; }, brings it back
    // to 1; the last } has 1 close against reach 1, so it ends the block and is replaced by a "}"
    // that carries the opening entry.
    const BracketCount count = count_brackets(trimmed);
    const std::uint64_t reach = saturating_add(open->depth, count.opens);
    if (count.closes >= reach) {
      open->block.lines.push_back(brace_line("}", open->opening_entry));
      collected[open->name_index] = std::move(open->block);
      open.reset();
      continue;
    }
    open->depth = reach - count.closes;
    // Inner lines are re-indented to two spaces past the base indent; a line no longer than the
    // base indent keeps its text.
    const std::size_t indent = text.size() - trimmed.size();
    if (!open->base_indent && !trimmed.empty()) open->base_indent = indent;
    AnnotatedLine moved;
    if (open->base_indent && text.size() > *open->base_indent) {
      moved.text = text_of("  " + std::string(text.substr(*open->base_indent)));
    } else {
      moved.text = line.text;
    }
    moved.entry = line.entry;
    // Only keyword entries count toward total, and covered counts only those that pass
    // counts_as_covered.
    if (line.entry && line.entry->kind == jcover::EntryKind::keyword) {
      ++open->block.total;
      if (counts_as_covered(*line.entry)) ++open->block.covered;
    }
    open->block.lines.push_back(std::move(moved));
  }
  return collected;  // a block still open at the end is dropped
}

// The lines without any "components" or "definitions" member and its subtree, wherever it is.
std::vector<AnnotatedLine> main_lines(std::vector<AnnotatedLine> lines) {
  std::vector<AnnotatedLine> kept;
  kept.reserve(lines.size());
  bool skipping = false;
  std::uint64_t depth = 0;
  for (AnnotatedLine& line : lines) {
    const std::string_view trimmed = trim_leading_space(line.view());
    if (skipping) {
      const BracketCount count = count_brackets(trimmed);
      const std::uint64_t reach = saturating_add(depth, count.opens);
      // Same depth count as cut_blocks: the line that brings the depth to zero ends the skip and
      // is dropped as well.
      if (count.closes >= reach || reach - count.closes == 0) {
        skipping = false;
      } else {
        depth = reach - count.closes;
      }
      continue;
    }
    // Matches such a member at any depth in the printed lines, and starts at depth 1 for the
    // bracket it opens.
    if ((trimmed.starts_with("\"components\"") || trimmed.starts_with("\"definitions\"")) &&
        trimmed.find(':') != std::string_view::npos) {
      skipping = true;
      depth = 1;
      continue;
    }
    kept.push_back(std::move(line));
  }
  return kept;
}

// Moves the blocks out in container order, skipping the excluded slot and empty slots, and empties
// each slot it takes.
std::vector<ComponentBlock> take_blocks(std::vector<std::optional<ComponentBlock>>& collected,
                                        std::optional<std::size_t> excluded = std::nullopt) {
  std::vector<ComponentBlock> blocks;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    if (i == excluded || !collected[i]) continue;
    blocks.push_back(std::move(*collected[i]));
    collected[i].reset();
  }
  return blocks;
}

}  // namespace

SchemaView collect_referenced_components(std::vector<AnnotatedLine> lines, const json::Value& schema) {
  const json::Value* container = component_container(schema);
  if (container == nullptr || !container->is_object() || container->size() == 0) {
    return PlainView{std::move(lines)};
  }
  std::vector<std::string_view> names;
  names.reserve(container->size());
  for (const auto& [name, value] : container->as_object()) names.push_back(name);

  std::vector<std::optional<ComponentBlock>> collected = cut_blocks(lines, names);
  const std::optional<std::string_view> root = root_reference_name(schema);
  // With no root "$ref", the view keeps the main lines with the container removed, plus every
  // collected block.
  if (!root) return WithComponentsView{main_lines(std::move(lines)), take_blocks(collected)};

  std::optional<std::size_t> root_index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *root && collected[i]) root_index = i;
  }
  // A root name that matches no member, or whose block was not found in the lines, leaves the
  // lines unsplit.
  if (!root_index) return PlainView{std::move(lines)};
  ComponentBlock root_block = std::move(*collected[*root_index]);
  collected[*root_index].reset();
  // If the root is the only component, the view is that block alone; otherwise the root block
  // leads and the other blocks follow in container order.
  if (names.size() == 1) return SingleRefView{std::move(root_block.name), std::move(root_block.lines)};
  return RootRefView{std::move(root_block), take_blocks(collected, root_index)};
}

}  // namespace vt::core::reports
