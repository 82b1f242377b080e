// Belongs to the keyword families unit (keywords/families.h).
// Combinators and conditionals: allOf, anyOf, oneOf, not, and "if", which reads "then" and
// "else".
#include <string>
#include <utility>

#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

// allOf, anyOf and oneOf: subschemas applied to the same value; each member that holds annotates.
class MembersKeyword : public Keyword {
 public:
  // Members are compiled subschemas kept in schema order. That order is also the order of
  // evaluation and of reporting.
  MembersKeyword(SharedLocation loc, KeywordList<const Node*> nodes)
      : Keyword(std::move(loc)), nodes_(std::move(nodes)) {}

  // Only members the value satisfies, checked with is_valid first, contribute annotations. A
  // failing "anyOf" or "oneOf" member therefore adds nothing.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    for (const Node* n : nodes_) {
      if (n->is_valid(v, ctx)) n->collect(v, ctx, out);
    }
  }

 protected:
  KeywordList<const Node*> nodes_;
};

class AllOfKeyword final : public MembersKeyword {
 public:
  using MembersKeyword::MembersKeyword;

  // Stops at the first member that fails.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    for (const Node* n : nodes_) {
      if (!n->is_valid(v, ctx)) return false;
    }
    return true;
  }
  // Every member is traced even after one fails, so each member's outcome gets reported. The
  // result is the conjunction of all of them.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool valid = true;
    for (const Node* n : nodes_) {
      bool member = n->trace(v, at, ctx);
      report_node(ctx, at, *n, member);
      valid = member && valid;
    }
    // A single member stands for the keyword: its entry is credited through its node.
    if (nodes_.size() != 1) report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    // Members are tried in order, and the first failing member's error, written into `out`, is the
    // one returned.
    for (const Node* n : nodes_) {
      if (!n->first_error(v, at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not valid under all of the given schemas";
  }
};

class AnyOfKeyword final : public MembersKeyword {
 public:
  using MembersKeyword::MembersKeyword;

  // Stops at the first member that holds.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    for (const Node* n : nodes_) {
      if (n->is_valid(v, ctx)) return true;
    }
    return false;
  }
  // Every member is traced, even after a match. A lone member's entry is not reported separately,
  // and the keyword's own report carries its outcome.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool valid = false;
    for (const Node* n : nodes_) {
      bool member = n->trace(v, at, ctx);
      if (nodes_.size() != 1) report_node(ctx, at, *n, member);
      valid = valid || member;
    }
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not valid under any of the given schemas";
  }
};

class OneOfKeyword final : public MembersKeyword {
 public:
  using MembersKeyword::MembersKeyword;

  // Stops as soon as a second member holds: with members valid, valid, invalid, the third is never
  // evaluated. No match at all also fails.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    std::size_t count = 0;
    for (const Node* n : nodes_) {
      if (n->is_valid(v, ctx) && ++count > 1) return false;
    }
    return count == 1;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // A single member stands for the keyword, as in "anyOf": its keywords are traced and the
    // keyword's location carries its outcome.
    std::size_t count = 0;
    for (const Node* n : nodes_) {
      bool member = n->trace(v, at, ctx);
      if (nodes_.size() != 1) report_node(ctx, at, *n, member);
      // A passing member adds 1, since the bool converts to 0 or 1.
      count += member;
    }
    report(ctx, at, outcome_of(count == 1));
    return count == 1;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not valid under exactly one of the given schemas";
  }
};

class NotKeyword final : public Keyword {
 public:
  NotKeyword(SharedLocation loc, const Node* node) : Keyword(std::move(loc)), node_(node) {}

  // Valid exactly when the subschema is not.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override { return !node_->is_valid(v, ctx); }
  // The subschema is traced at the same instance location, and the inverse of its result is
  // returned.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool inner = node_->trace(v, at, ctx);
    report(ctx, at, outcome_of(inner));
    report(ctx, at, outcome_of(!inner));
    return !inner;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " should not be valid under the given schema";
  }

 private:
  const Node* node_;
};

// Holds the "if" condition and optional "then" and "else" branches compiled from sibling words.
// Either branch may be null.
class IfKeyword final : public Keyword {
 public:
  IfKeyword(SharedLocation loc, const Node* if_node, const Node* then_node, const Node* else_node)
      : Keyword(std::move(loc)), if_(if_node), then_(then_node), else_(else_node) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    // With neither branch, the condition cannot fail the value, so it is not evaluated.
    if (!then_ && !else_) return true;
    // A passing condition selects "then" and a failing one selects "else". A missing selected
    // branch passes.
    const Node* branch = if_->is_valid(v, ctx) ? then_ : else_;
    return !branch || branch->is_valid(v, ctx);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // Without a branch the condition decides nothing and stays silent; it still annotates.
    if (!then_ && !else_) return true;
    bool condition = if_->trace(v, at, ctx);
    report_node(ctx, at, *if_, condition);
    const Node* branch = condition ? then_ : else_;
    if (!branch) return true;
    bool valid = branch->trace(v, at, ctx);
    report_node(ctx, at, *branch, valid);
    return valid;
  }
  // The condition is judged with is_valid, not first_error, so its own failures never become the
  // reported error. Only the chosen branch's failure can.
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!then_ && !else_) return true;
    const Node* branch = if_->is_valid(v, ctx) ? then_ : else_;
    return !branch || branch->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " does not match the conditional schema";
  }
  // When the condition holds, it annotates, and so does "then" if it also holds. When the
  // condition fails, only a holding "else" contributes. This runs even when neither branch exists.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (if_->is_valid(v, ctx)) {
      if_->collect(v, ctx, out);
      if (then_ && then_->is_valid(v, ctx)) then_->collect(v, ctx, out);
    } else if (else_ && else_->is_valid(v, ctx)) {
      else_->collect(v, ctx, out);
    }
  }

 private:
  const Node* if_;
  const Node* then_;
  const Node* else_;
};

// Refuses a non-array "allOf", "anyOf" or "oneOf", with a message that names the word.
Verdict check_combinator(const WordValue& word, Refusal* why) {
  if (word.value.is_array()) return Verdict::accepted;
  return refuse(word, why, word_message(word.name, " must be an array"));
}

// One compile step serves three words. The key picks the keyword class, and only one of the three
// comparisons can match, so `nodes` is moved once.
void compile_combinator(KeywordSite& k) {
  auto nodes = k.compiler.subschema_list(k.value, k.loc, k.info);
  if (k.key == "allOf") k.node.add(make_keyword<AllOfKeyword>(std::move(k.here), std::move(nodes)));
  if (k.key == "anyOf") k.node.add(make_keyword<AnyOfKeyword>(std::move(k.here), std::move(nodes)));
  if (k.key == "oneOf") k.node.add(make_keyword<OneOfKeyword>(std::move(k.here), std::move(nodes)));
}

void compile_not(KeywordSite& k) { k.node.add(make_keyword<NotKeyword>(std::move(k.here), k.sub(k.value))); }

// "then" and "else" have no compile steps of their own. They are compiled here at their sibling
// locations, so they take effect only beside an "if".
void compile_if(KeywordSite& k) {
  const json::Value* then_value = k.schema.find("then");
  const json::Value* else_value = k.schema.find("else");
  const Node* then_node =
      then_value ? k.compiler.subschema(*then_value, child_pointer(k.at, "then"), k.info) : nullptr;
  const Node* else_node =
      else_value ? k.compiler.subschema(*else_value, child_pointer(k.at, "else"), k.info) : nullptr;
  k.node.add(make_keyword<IfKeyword>(std::move(k.here), k.sub(k.value), then_node, else_node));
}

constexpr KeywordInfo kWords[] = {
    {"allOf", kBoth, kList, kAsserts, kNo, kCompanion, Coverage::combinator, check_combinator,
     compile_combinator},
    {"anyOf", kBoth, kList, kAsserts, kNo, kAlone, Coverage::combinator, check_combinator,
     compile_combinator},
    {"oneOf", kBoth, kList, kAsserts, kNo, kAlone, Coverage::combinator, check_combinator,
     compile_combinator},
    {"not", kBoth, kSchema, kAsserts, kNo, kAlone, Coverage::negation, nullptr, compile_not},
    {"if", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr, compile_if},
    {"then", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr, nullptr},
    {"else", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr, nullptr},
};

}  // namespace

std::span<const KeywordInfo> combinator_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
