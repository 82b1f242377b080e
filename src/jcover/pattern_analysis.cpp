/*
 * Decides, from a pattern's syntax tree, whether it matches every string or no string. A pattern
 * is first compared with a fixed list of texts and, failing that, parsed with back-references and
 * look-around refused, then simplified. tree_is_trivial accepts a "^…$" pattern when every middle
 * item matches everything, rejects a pattern ending in "$" without a leading "^", and otherwise
 * accepts any tree that can match the empty string. tree_never_matches looks for a text anchor
 * that a character-consuming item must cross.
 */
#include "jcover/pattern_analysis.h"

#include <optional>
#include <utility>
#include <vector>

#include "regex/parser.h"

namespace vt::jcover {

namespace {

using regex::AssertionKind;
using regex::Node;
using regex::NodeKind;

// The tree in its simplified form: non-capturing groups dissolved, nested sequences and
// alternations flattened into their parents. The anchored-pattern rules look at the first and
// last items of the top-level sequence, so "^(?:[\s\S]*$)" must read as "^", "[\s\S]*", "$".
Node simplify(Node node) {
  for (Node& child : node.children) child = simplify(std::move(child));
  // Children are simplified first, so a non-capturing group is replaced by its already-simplified
  // single child.
  if (node.kind == NodeKind::Group && node.capture_index == 0) return std::move(node.children.front());
  if (node.kind == NodeKind::Concat || node.kind == NodeKind::Alternation) {
    std::vector<Node> flat;
    flat.reserve(node.children.size());
    for (Node& child : node.children) {
      // A child of the same kind is already flat, so splicing one level is enough: Concat(a,
      // Concat(b, c)) becomes Concat(a, b, c).
      if (child.kind == node.kind) {
        for (Node& grandchild : child.children) flat.push_back(std::move(grandchild));
      } else {
        flat.push_back(std::move(child));
      }
    }
    node.children = std::move(flat);
  }
  return node;
}

std::optional<Node> parse_for_analysis(std::string_view pattern) {
  regex::ParseOptions options;
  options.nest_limit = 250;
  // With back-references and look-around refused, such patterns fail to parse and get no verdict.
  options.allow_back_references = false;
  options.allow_look_around = false;
  options.dot_excludes_only_line_feed = true;
  auto parsed = regex::parse(pattern, options);
  if (!parsed.ok()) return std::nullopt;
  return simplify(std::move(parsed.value().root));
}

bool is_assertion(const Node& node, AssertionKind kind) {
  return node.kind == NodeKind::Assertion && node.assertion == kind;
}

bool is_full_class(const Node& node) { return node.is_exact_class() && node.set.is_full(); }

}  // namespace

bool can_match_empty(const Node& node) {
  switch (node.kind) {
    case NodeKind::Empty:
    case NodeKind::Assertion:
      return true;
    case NodeKind::Literal:
    case NodeKind::Class:
      return false;
    case NodeKind::Repetition:
      // Zero copies allowed, or a body that can itself match empty: "(a?){3}" can match "".
      return node.min == 0 || can_match_empty(node.children.front());
    case NodeKind::Group:
      return can_match_empty(node.children.front());
    case NodeKind::Concat:
      for (const Node& item : node.children) {
        if (!can_match_empty(item)) return false;
      }
      return true;
    case NodeKind::Alternation:
      for (const Node& item : node.children) {
        if (can_match_empty(item)) return true;
      }
      return false;
    case NodeKind::BackReference:
      // Never produced with back-references disabled; a reference may match the empty string.
      return true;
  }
  // Reached only for a kind outside the cases above.
  return false;
}

void single_character_set(const Node& node, regex::CodePointSet& set) {
  switch (node.kind) {
    case NodeKind::Literal:
      set.add(node.code_point);
      return;
    case NodeKind::Class:
      // A negated class adds nothing, so the set stays within what the node can surely match.
      if (!node.negated) set.add_set(node.set);
      return;
    case NodeKind::Repetition: {
      const Node& body = node.children.front();
      // A repetition allowing at most zero copies matches only "", so it adds no character.
      if (node.max && *node.max == 0) return;
      // At least two copies of a body that must consume means at least two characters: "a{2,}"
      // never matches "a".
      if (node.min >= 2 && !can_match_empty(body)) return;
      single_character_set(body, set);
      return;
    }
    case NodeKind::Group:
      single_character_set(node.children.front(), set);
      return;
    case NodeKind::Alternation:
      for (const Node& item : node.children) single_character_set(item, set);
      return;
    case NodeKind::Concat: {
      // An item contributes only when all the others can match the empty string: with two
      // items that cannot, none does; with one, only that one.
      const Node* required = nullptr;
      for (const Node& item : node.children) {
        if (can_match_empty(item)) continue;
        if (required) return;
        required = &item;
      }
      if (required) {
        single_character_set(*required, set);
      } else {
        // When every item can match empty, each item's single character can stand alone, the
        // others matching "".
        for (const Node& item : node.children) single_character_set(item, set);
      }
      return;
    }
    default:
      return;
  }
}

bool matches_everything(const Node& node) {
  switch (node.kind) {
    case NodeKind::Group:
      return matches_everything(node.children.front());
    case NodeKind::Alternation:
      for (const Node& item : node.children) {
        if (matches_everything(item)) return true;
      }
      return false;
    case NodeKind::Concat:
      for (const Node& item : node.children) {
        if (!matches_everything(item)) return false;
      }
      return true;
    case NodeKind::Repetition: {
      // A bounded repetition caps the length, so it is never taken to match every string.
      if (node.max) return false;
      const Node& body = node.children.front();
      if (node.min == 0 && is_full_class(body)) return true;
      // A required copy of a body that must consume cannot match "".
      if (node.min >= 1 && !can_match_empty(body)) return false;
      regex::CodePointSet set;
      // An unbounded repetition whose body matches every single character matches every string:
      // "(?:a|[^a])*" gives a full set.
      single_character_set(body, set);
      return set.is_full();
    }
    default:
      return false;
  }
}

bool tree_never_matches(const Node& node) {
  switch (node.kind) {
    case NodeKind::Group:
      return tree_never_matches(node.children.front());
    case NodeKind::Repetition:
      // Only a repetition that needs at least one copy of a never-matching body fails; with min 0
      // it can still match "".
      return node.min > 0 && tree_never_matches(node.children.front());
    case NodeKind::Concat: {
      // An anchor with something before it (or after it) that must consume a character.
      const auto& items = node.children;
      // The indexes of the first and last items that must consume a character.
      std::size_t first_solid = items.size(), last_solid = 0;
      bool any_solid = false;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (tree_never_matches(items[i])) return true;
        if (!can_match_empty(items[i])) {
          if (!any_solid) first_solid = i;
          last_solid = i;
          any_solid = true;
        }
      }
      if (!any_solid) return false;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // In "a^", item 0 consumes, so first_solid 0 < 1 and the start anchor cannot hold.
        if (is_assertion(items[i], AssertionKind::StartOfText) && first_solid < i) return true;
        // In "$a", last_solid 1 > 0, so the end anchor cannot hold.
        if (is_assertion(items[i], AssertionKind::EndOfText) && last_solid > i) return true;
      }
      return false;
    }
    case NodeKind::Alternation:
      for (const Node& item : node.children) {
        // Every branch must fail; an alternation with no branches counts as never matching.
        if (!tree_never_matches(item)) return false;
      }
      return true;
    default:
      return false;
  }
}

namespace {

// Texts accepted as matching everything without parsing.
constexpr std::string_view kTrivialPatterns[] = {".*",           R"([^\/]*)",    R"(^[\w\W]*$)",
                                                 R"(^[\W\w]*$)", R"(^[\s\S]*$)", R"(^[\S\s]*$)",
                                                 R"(^[\d\D]*$)", R"(^[\D\d]*$)", R"(^[\w\W\s\S]*$)"};

bool listed_trivial(std::string_view pattern) {
  for (std::string_view t : kTrivialPatterns) {
    if (pattern == t) return true;
  }
  return false;
}

bool tree_is_trivial(const Node& tree) {
  if (tree.kind == NodeKind::Concat) {
    const auto& items = tree.children;
    if (is_assertion(items.front(), AssertionKind::StartOfText)) {
      // "^$", or "^" without a closing "$", is not trivial: at least one item must lie between the
      // anchors.
      if (items.size() <= 2 || !is_assertion(items.back(), AssertionKind::EndOfText)) return false;
      for (std::size_t i = 1; i + 1 < items.size(); ++i) {
        if (!matches_everything(items[i])) return false;
      }
      return true;
    }
    // Ending in "$" without a leading "^" is not trivial.
    if (is_assertion(items.back(), AssertionKind::EndOfText)) return false;
  }
  // Otherwise any tree that can match "", such as "a*", counts.
  return can_match_empty(tree);
}

}  // namespace

bool pattern_is_trivial(std::string_view pattern) {
  if (listed_trivial(pattern)) return true;
  auto parsed = parse_for_analysis(pattern);
  return parsed && tree_is_trivial(*parsed);
}

PatternVerdict pattern_verdict(std::string_view pattern) {
  if (listed_trivial(pattern)) return PatternVerdict::matches_all;
  auto parsed = parse_for_analysis(pattern);
  // A pattern that does not parse is neither.
  if (!parsed) return PatternVerdict::either;
  // Triviality is asked first, so a tree passing both tests reads as matches_all.
  if (tree_is_trivial(*parsed)) return PatternVerdict::matches_all;
  return tree_never_matches(*parsed) ? PatternVerdict::matches_none : PatternVerdict::either;
}

bool pattern_never_matches(std::string_view pattern) {
  auto parsed = parse_for_analysis(pattern);
  return parsed && tree_never_matches(*parsed);
}

}  // namespace vt::jcover
