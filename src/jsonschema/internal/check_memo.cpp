// Belongs to the compiler unit (compiler.h).
#include "jsonschema/internal/check_memo.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vt::jsonschema::internal {
namespace {

// Node nesting and references that an evaluation passes through between two references to the
// meta-schema's root (the nodes of one meta-schema document, a few levels deep): added to what a
// part's evaluation was seen to reach before a run passes over it, so none of the run's nesting
// limits could have cut that evaluation short.
constexpr std::size_t kSlack = 64;

// The longest string (key or value) of a part that a run may pass over. The meta-schemas search
// only identifiers and anchors with patterns that settle in one pass over the subject, so a part
// whose strings are all shorter cannot use up any of a run's search budget.
constexpr std::size_t kMaxPartString = 64 * 1024;

thread_local CheckMemo* t_memo = nullptr;

// The deepest nesting and the most references seen while one part is being evaluated on its own.
struct Reach {
  std::size_t depth = 0;
  std::size_t references = 0;
};
thread_local Reach* t_reach = nullptr;

void note_reach(const EvalContext& ctx, std::size_t more_depth, std::size_t more_references) {
  if (t_reach == nullptr) return;
  t_reach->depth = std::max(t_reach->depth, ctx.depth + more_depth);
  t_reach->references = std::max(t_reach->references, ctx.visited.size() + more_references);
}

bool strings_are_short(const json::Value& part) {
  std::vector<const json::Value*> stack{&part};
  while (!stack.empty()) {
    const json::Value& v = stack.back()->held();
    stack.pop_back();
    if (v.is_string()) {
      if (v.as_string().size() > kMaxPartString) return false;
    } else if (v.is_array()) {
      for (const json::Value& item : v.as_array()) stack.push_back(&item);
    } else if (v.is_object()) {
      for (const auto& [key, member] : v.as_object()) {
        if (key.size() > kMaxPartString) return false;
        stack.push_back(&member);
      }
    }
  }
  return true;
}

class MemoRefKeyword final : public Keyword {
 public:
  MemoRefKeyword(KeywordPtr inner, const Node* root)
      : Keyword(inner->location()), inner_(std::move(inner)), root_(root) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (const CheckMemo::Known* known = known_for(v, ctx, CheckMemo::Mode::is_valid)) {
      ctx.entered += known->entered;
      return true;
    }
    return inner_->is_valid(v, ctx);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    return inner_->trace(v, at, ctx);
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (const CheckMemo::Known* known = known_for(v, ctx, CheckMemo::Mode::first_error)) {
      ctx.entered += known->entered;
      return true;
    }
    return inner_->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override { return inner_->describe(v); }
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    inner_->collect(v, ctx, out);
  }

 private:
  // What the memo knows of `v` that lets this run pass over it, or null: then `inner_` decides.
  const CheckMemo::Known* known_for(const json::Value& v, const EvalContext& ctx,
                                    CheckMemo::Mode mode) const {
    note_reach(ctx, 0, 0);
    CheckMemo* memo = t_memo;
    if (memo == nullptr || !v.is_shared() || ctx.patterns.reduced()) return nullptr;
    // Where the reference would not enter its target (a cycle, or too many references), the
    // reference itself decides.
    if (ctx.visited.size() >= kMaxReferenceDepth) return nullptr;
    const auto pair = std::make_pair(root_, &v);
    if (std::find(ctx.visited.begin(), ctx.visited.end(), pair) != ctx.visited.end()) return nullptr;
    const CheckMemo::Known* known = memo->find(&v.held(), mode);
    if (known == nullptr) known = learn(*memo, v, ctx, mode);
    if (!known->usable || ctx.entered + known->entered > kMaxNodeEvaluations ||
        ctx.depth + known->depth + kSlack > kMaxNodeDepth ||
        ctx.visited.size() + known->references + kSlack >= kMaxReferenceDepth) {
      return nullptr;
    }
    note_reach(ctx, known->depth, known->references);
    return known;
  }

  // Evaluates the part on its own, as the reference would: from the root node, with the
  // reference's own visit recorded, in a run of its own.
  const CheckMemo::Known* learn(CheckMemo& memo, const json::Value& v, const EvalContext& ctx,
                                CheckMemo::Mode mode) const {
    CheckMemo::Known known;
    known.part = v;  // shares the part's block
    if (strings_are_short(v)) {
      Reach reach;
      struct Bind {
        Reach* outer;
        explicit Bind(Reach* reach) : outer(t_reach) { t_reach = reach; }
        ~Bind() { t_reach = outer; }
      } bind(&reach);
      EvalContext run;
      run.track_scope = ctx.track_scope;
      run.visited.emplace_back(root_, &v);
      bool valid = false;
      if (mode == CheckMemo::Mode::is_valid) {
        valid = root_->is_valid(v, run);
      } else {
        ValidationError error;
        valid = root_->first_error(v, InstanceLocation(), run, error);
      }
      known.usable = valid && !run.patterns.reduced();
      known.entered = run.entered;
      known.depth = reach.depth;
      known.references = reach.references;
    }
    return memo.publish(std::move(known), mode);
  }

  KeywordPtr inner_;
  const Node* root_;
};

}  // namespace

const CheckMemo::Known* CheckMemo::publish(Known known, Mode mode) {
  std::lock_guard lock(mutex_);
  util::AddressTable<const Known*>& table = tables_[static_cast<int>(mode)];
  const json::Value* key = &known.part.held();
  if (const Known* earlier = table.find(key, nullptr)) return earlier;
  const Known* kept = known_.emplace_back(std::make_unique<const Known>(std::move(known))).get();
  table.add(key, kept);
  return kept;
}

CheckMemo::Use::Use(CheckMemo* memo) : outer_(t_memo) { t_memo = memo; }
CheckMemo::Use::~Use() { t_memo = outer_; }

KeywordPtr make_memo_ref(KeywordPtr inner, const Node* root) {
  return make_keyword<MemoRefKeyword>(std::move(inner), root);
}

}  // namespace vt::jsonschema::internal
