// Belongs to the keywords unit (keywords.h).
// Combinators (allOf, anyOf, oneOf, not, if/then/else) and references.
#include <algorithm>
#include <utility>

#include "jsonschema/internal/keywords.h"

namespace vt::jsonschema::internal {
namespace {

// allOf, anyOf and oneOf: subschemas applied to the same value; each member that holds annotates.
class MembersKeyword : public Keyword {
 public:
  MembersKeyword(SharedLocation loc, KeywordList<const Node*> nodes) : Keyword(std::move(loc)), nodes_(std::move(nodes)) {}

  // Each member is checked with is_valid before it is collected, so a holding member is evaluated
  // twice, and a failing member leaves out untouched even when other members hold.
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

  // Stops at the first failing member; with no members the loop never runs and the result is true.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    for (const Node* n : nodes_) {
      if (!n->is_valid(v, ctx)) return false;
    }
    return true;
  }
  // Unlike is_valid, every member is traced even after one fails, so each member gets its own
  // report; the trace call comes before the && so no member is skipped.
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
    for (const Node* n : nodes_) {
      // Returns false as soon as a member fills out, so out holds the first error in member order
      // and later members are not examined.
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

  // Returns at the first member that holds; with no members the result is false.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    for (const Node* n : nodes_) {
      if (n->is_valid(v, ctx)) return true;
    }
    return false;
  }
  // All members are traced whatever their outcome; with a single member its per-node report is
  // left out and only the keyword's own report carries the outcome.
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

  // Stops as soon as a second member holds: with members A, B, C where A and B hold, count reaches
  // 2 at B and C is never checked. With no members count stays 0, so the result is false.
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
      // The bool adds as 0 or 1, so count is the number of members that held; unlike is_valid,
      // tracing never stops early.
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

  // The result is the inverse of the inner schema's result.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override { return !node_->is_valid(v, ctx); }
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

class IfKeyword final : public Keyword {
 public:
  IfKeyword(SharedLocation loc, const Node* if_node, const Node* then_node, const Node* else_node)
      : Keyword(std::move(loc)), if_(if_node), then_(then_node), else_(else_node) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    // With neither then nor else, the condition is not even evaluated and the keyword always
    // holds.
    if (!then_ && !else_) return true;
    // A holding condition picks then_, a failing one else_; a null chosen branch means the keyword
    // holds, e.g. the condition fails and only then is given.
    const Node* branch = if_->is_valid(v, ctx) ? then_ : else_;
    return !branch || branch->is_valid(v, ctx);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // Without a branch the condition decides nothing and stays silent; it still annotates.
    if (!then_ && !else_) return true;
    bool condition = if_->trace(v, at, ctx);
    // The condition's own result is reported even though a failing condition does not fail the
    // keyword.
    report_node(ctx, at, *if_, condition);
    const Node* branch = condition ? then_ : else_;
    if (!branch) return true;
    bool valid = branch->trace(v, at, ctx);
    report_node(ctx, at, *branch, valid);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!then_ && !else_) return true;
    const Node* branch = if_->is_valid(v, ctx) ? then_ : else_;
    // The condition is checked with is_valid, not first_error, so a failing condition never writes
    // to out; only the chosen branch can.
    return !branch || branch->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override { return render(v) + " does not match the conditional schema"; }
  // When the condition holds, its annotations are kept, plus those of then when it also holds;
  // when it fails, only a holding else contributes. A failing branch adds nothing.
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

// Pushes (node, instance) for the duration of a reference's evaluation; `entered` is false when
// the pair is already being evaluated (a cycle), or the nesting is too deep.
class VisitGuard {
 public:
  // Pairs compare by node pointer and instance address, so the same schema applied to an equal
  // value elsewhere in the document does not count as a cycle.
  VisitGuard(EvalContext& ctx, const Node* node, const json::Value& v) : ctx_(ctx) {
    auto pair = std::make_pair(node, &v);
    // The depth test runs first: once ctx.visited holds kMaxReferenceDepth pairs, no search or
    // push happens and entered_ is false.
    entered_ = ctx.visited.size() < kMaxReferenceDepth &&
               std::find(ctx.visited.begin(), ctx.visited.end(), pair) == ctx.visited.end();
    if (entered_) ctx.visited.push_back(pair);
  }
  // Pops only what the constructor pushed; since guards live in nested scopes, the stack unwinds
  // in the reverse order of pushing.
  ~VisitGuard() {
    if (entered_) ctx_.visited.pop_back();
  }
  // Copying is deleted so a pushed pair is popped exactly once.
  VisitGuard(const VisitGuard&) = delete;
  VisitGuard& operator=(const VisitGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  EvalContext& ctx_;
  bool entered_;
};

class RefKeyword final : public Keyword {
 public:
  RefKeyword(SharedLocation loc, const Node* target, SharedLocation fragment_loc)
      : Keyword(std::move(loc)), target_(target), fragment_loc_(std::move(fragment_loc)) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    VisitGuard guard(ctx, target_, v);
    // A reference that cannot be entered, through a cycle or the depth limit, counts as holding
    // and its target is not evaluated.
    return !guard.entered() || target_->is_valid(v, ctx);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // Starting at true makes an unentered reference report and return valid.
    bool valid = true;
    {
      VisitGuard guard(ctx, target_, v);
      if (guard.entered()) valid = target_->trace(v, at, ctx);
    }
    report(ctx, at, outcome_of(valid));
    // When a fragment location was given, the same outcome is reported a second time under it.
    if (fragment_loc_) ctx.sink->on_keyword(at, fragment_loc_, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    VisitGuard guard(ctx, target_, v);
    return !guard.entered() || target_->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override { return render(v) + " is not valid under the referenced schema"; }
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    VisitGuard guard(ctx, target_, v);
    if (guard.entered()) target_->collect(v, ctx, out);
  }

 private:
  const Node* target_;
  SharedLocation fragment_loc_;
};

class DynamicRefKeyword final : public Keyword {
 public:
  DynamicRefKeyword(SharedLocation loc, const Node* target, std::string anchor, bool bookended)
      : Keyword(std::move(loc)), target_(target), anchor_(std::move(anchor)), bookended_(bookended) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    // The target is resolved against the dynamic scope on every call, and the guard tracks the
    // resolved node rather than target_.
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    return !guard.entered() || node->is_valid(v, ctx);
  }
  // What lies behind a dynamic reference is evaluated without reports: its locations pass
  // through the reference and are not entries of the schema's own map.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // Going through is_valid gives trace the same resolution and cycle handling as plain
    // validation.
    bool valid = is_valid(v, ctx);
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    return !guard.entered() || node->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override { return render(v) + " is not valid under the referenced schema"; }
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    if (guard.entered()) node->collect(v, ctx, out);
  }

 private:
  // The outermost resource of the dynamic scope that declares the anchor wins.
  const Node* resolve(const EvalContext& ctx) const {
    // Without bookending, the scope is ignored and the reference acts as a static one.
    if (!bookended_) return target_;
    // Scans ctx.scope from its front and returns the first resource's node for anchor_; if no
    // resource has one, target_ is used.
    for (const Resource* r : ctx.scope) {
      if (const Node* n = r->dynamic_node(anchor_)) return n;
    }
    return target_;
  }
  const Node* target_;
  std::string anchor_;
  bool bookended_;
};

}  // namespace

// Each factory passes its arguments to make_keyword for the matching class; node pointers are
// stored, not owned, so the nodes must outlive the keyword.
KeywordPtr make_all_of(SharedLocation loc, KeywordList<const Node*> nodes) {
  return make_keyword<AllOfKeyword>(std::move(loc), std::move(nodes));
}
KeywordPtr make_any_of(SharedLocation loc, KeywordList<const Node*> nodes) {
  return make_keyword<AnyOfKeyword>(std::move(loc), std::move(nodes));
}
KeywordPtr make_one_of(SharedLocation loc, KeywordList<const Node*> nodes) {
  return make_keyword<OneOfKeyword>(std::move(loc), std::move(nodes));
}
KeywordPtr make_not(SharedLocation loc, const Node* node) { return make_keyword<NotKeyword>(std::move(loc), node); }
KeywordPtr make_if(SharedLocation loc, const Node* if_node, const Node* then_node, const Node* else_node) {
  return make_keyword<IfKeyword>(std::move(loc), if_node, then_node, else_node);
}
KeywordPtr make_ref(SharedLocation loc, const Node* target, SharedLocation fragment_loc) {
  return make_keyword<RefKeyword>(std::move(loc), target, std::move(fragment_loc));
}
KeywordPtr make_dynamic_ref(SharedLocation loc, const Node* target, std::string anchor, bool bookended) {
  return make_keyword<DynamicRefKeyword>(std::move(loc), target, std::move(anchor), bookended);
}

}  // namespace vt::jsonschema::internal
