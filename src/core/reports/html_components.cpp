#include "core/reports/html_components.h"

#include <algorithm>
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

// Calls `visit` with every bracket outside string literals. The printer writes every literal
// whole on one line, with its line breaks escaped, so a line starts outside any string.
template <typename Visit>
void for_each_bracket(std::string_view text, Visit visit) {
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[' || c == '}' || c == ']') {
      visit(c == '{' || c == '[');
    }
  }
}

BracketCount count_brackets(std::string_view text) {
  BracketCount count;
  for_each_bracket(text, [&count](bool opens) { ++(opens ? count.opens : count.closes); });
  return count;
}

// The member name a printed line starts with, as printed (escapes kept): the text between the
// leading quote and the quote that a colon follows; empty for a line that starts no member.
std::string_view member_key(std::string_view trimmed) {
  if (!trimmed.starts_with('"')) return {};
  bool escaped = false;
  for (std::size_t i = 1; i < trimmed.size(); ++i) {
    if (escaped) {
      escaped = false;
    } else if (trimmed[i] == '\\') {
      escaped = true;
    } else if (trimmed[i] == '"') {
      return i + 1 < trimmed.size() && trimmed[i + 1] == ':' ? trimmed.substr(1, i - 1) : std::string_view{};
    }
  }
  return {};
}

// Follows the nesting of the printed lines: for each bracket still open, the member name of the
// line that opened it (empty for the root and for array elements).
class LineNesting {
 public:
  const std::vector<std::string>& open() const { return open_; }
  bool at(const std::vector<std::string_view>& path) const {
    return open_.size() == path.size() && std::equal(open_.begin(), open_.end(), path.begin());
  }
  void advance(std::string_view trimmed) {
    const std::string_view key = member_key(trimmed);
    bool first_open = true;
    for_each_bracket(trimmed, [&](bool opens) {
      if (opens) {
        open_.emplace_back(first_open ? key : std::string_view{});
        first_open = false;
      } else if (!open_.empty()) {
        open_.pop_back();
      }
    });
  }

 private:
  std::vector<std::string> open_;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Whether the trimmed line begins with the quoted name and a colon.
bool starts_with_member(std::string_view trimmed, std::string_view name) {
  return trimmed.size() >= name.size() + 3 && trimmed[0] == '"' && trimmed.substr(1, name.size()) == name &&
         trimmed[name.size() + 1] == '"' && trimmed[name.size() + 2] == ':';
}

LineText text_of(std::string text) {
  const std::size_t spaces = text.find_first_not_of(' ');
  if (spaces != std::string::npos) {
    if (auto shared = jcover::shared_bracket_line(spaces, std::string_view(text).substr(spaces)))
      return *shared;
  }
  return LineText::owned(std::move(text));
}

AnnotatedLine brace_line(std::string_view brace, const std::optional<jcover::KeywordEntry>& entry) {
  return AnnotatedLine{*jcover::shared_bracket_line(0, brace), entry};
}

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

struct Container {
  const json::Value* value = nullptr;
  // The member names leading to it from the root, the root's own bracket first (empty name).
  std::vector<std::string_view> path;
};

Container component_container(const json::Value& schema) {
  if (!schema.is_object()) return {};
  if (const json::Value* components = schema.find("components");
      components != nullptr && components->is_object() && components->size() > 0) {
    if (const json::Value* schemas = components->find("schemas"))
      return {schemas, {"", "components", "schemas"}};
  }
  if (schema.size() > 0) {
    if (const json::Value* definitions = schema.find("definitions"))
      return {definitions, {"", "definitions"}};
  }
  return {};
}

std::optional<std::string_view> root_reference_name(const json::Value& schema) {
  const json::Value* ref = schema.is_object() ? schema.find("$ref") : nullptr;
  if (ref == nullptr || !ref->is_string()) return std::nullopt;
  std::string_view text = ref->as_string();
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

struct OpenBlock {
  std::size_t name_index = 0;
  ComponentBlock block;
  std::uint64_t depth = 1;
  std::optional<std::size_t> base_indent;
  std::optional<jcover::KeywordEntry> opening_entry;
};

// Cuts every component out of the lines, at most one block per name; slot i belongs to names[i].
// Only a line that is a member of the container itself opens a block: a property or a nested
// container that happens to carry a component's name opens nothing.
std::vector<std::optional<ComponentBlock>> cut_blocks(const std::vector<AnnotatedLine>& lines,
                                                      const std::vector<std::string_view>& names,
                                                      const std::vector<std::string_view>& container_path) {
  std::vector<std::optional<ComponentBlock>> collected(names.size());
  std::optional<OpenBlock> open;
  LineNesting nesting;
  for (const AnnotatedLine& line : lines) {
    const std::string_view text = line.view();
    const std::string_view trimmed = trim_leading_space(text);
    const bool container_member = nesting.at(container_path);
    nesting.advance(trimmed);
    const BracketCount count = count_brackets(trimmed);
    if (!open) {
      if (!container_member || !trimmed.starts_with('"')) continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (collected[i] || !starts_with_member(trimmed, names[i])) continue;
        ComponentBlock block;
        block.name = std::string(names[i]);
        block.lines.push_back(brace_line("{", line.entry));
        if (count.opens <= count.closes) {
          // The whole value stands on this line ("{}", "true"): nothing lies inside the block.
          block.lines.push_back(brace_line("}", line.entry));
          collected[i] = std::move(block);
          break;
        }
        open.emplace();
        open->name_index = i;
        open->block = std::move(block);
        open->opening_entry = line.entry;
        break;
      }
      continue;
    }
    const std::uint64_t reach = saturating_add(open->depth, count.opens);
    if (count.closes >= reach) {
      open->block.lines.push_back(brace_line("}", open->opening_entry));
      collected[open->name_index] = std::move(open->block);
      open.reset();
      continue;
    }
    open->depth = reach - count.closes;
    const std::size_t indent = text.size() - trimmed.size();
    if (!open->base_indent && !trimmed.empty()) open->base_indent = indent;
    AnnotatedLine moved;
    if (open->base_indent && text.size() > *open->base_indent) {
      moved.text = text_of("  " + std::string(text.substr(*open->base_indent)));
    } else {
      moved.text = line.text;
    }
    moved.entry = line.entry;
    if (line.entry && line.entry->kind == jcover::EntryKind::keyword) {
      ++open->block.total;
      if (counts_as_covered(*line.entry)) ++open->block.covered;
    }
    open->block.lines.push_back(std::move(moved));
  }
  return collected;  // a block still open at the end is dropped
}

// The lines without the root's member that holds the container, and its subtree. A property
// named "components" or "definitions" deeper down is schema content and stays.
std::vector<AnnotatedLine> main_lines(std::vector<AnnotatedLine> lines, std::string_view container_member) {
  std::vector<AnnotatedLine> kept;
  kept.reserve(lines.size());
  bool skipping = false;
  std::uint64_t depth = 0;
  LineNesting nesting;
  for (AnnotatedLine& line : lines) {
    const std::string_view trimmed = trim_leading_space(line.view());
    const bool root_member = nesting.open().size() == 1;
    nesting.advance(trimmed);
    if (skipping) {
      const BracketCount count = count_brackets(trimmed);
      const std::uint64_t reach = saturating_add(depth, count.opens);
      if (count.closes >= reach || reach - count.closes == 0) {
        skipping = false;
      } else {
        depth = reach - count.closes;
      }
      continue;
    }
    if (root_member && member_key(trimmed) == container_member) {
      const BracketCount count = count_brackets(trimmed);
      skipping = count.opens > count.closes;
      depth = 1;
      continue;
    }
    kept.push_back(std::move(line));
  }
  return kept;
}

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
  const Container container = component_container(schema);
  if (container.value == nullptr || !container.value->is_object() || container.value->size() == 0) {
    return PlainView{std::move(lines)};
  }
  std::vector<std::string_view> names;
  names.reserve(container.value->size());
  for (const auto& [name, value] : container.value->as_object()) names.push_back(name);

  std::vector<std::optional<ComponentBlock>> collected = cut_blocks(lines, names, container.path);
  const std::optional<std::string_view> root = root_reference_name(schema);
  if (!root)
    return WithComponentsView{main_lines(std::move(lines), container.path[1]), take_blocks(collected)};

  std::optional<std::size_t> root_index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *root && collected[i]) root_index = i;
  }
  if (!root_index) return PlainView{std::move(lines)};
  ComponentBlock root_block = std::move(*collected[*root_index]);
  collected[*root_index].reset();
  if (names.size() == 1) return SingleRefView{std::move(root_block.name), std::move(root_block.lines)};
  return RootRefView{std::move(root_block), take_blocks(collected, root_index)};
}

}  // namespace vt::core::reports
